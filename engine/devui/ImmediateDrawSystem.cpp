/*
 * Draws registered clients in the order they were added.
 */
#include "engine/devui/ImmediateDrawSystem.h"

namespace morvane {

void ImmediateDrawSystem::addClient(Client& client) {
    // Adding a client again moves it to the end.
    removeClient(client);
    m_clients.push_back(&client);
}

void ImmediateDrawSystem::removeClient(Client& client) {
    std::erase(m_clients, &client);
}

void ImmediateDrawSystem::drawClients() {
    for (Client* client : m_clients)
        client->draw();
}

} // namespace morvane
