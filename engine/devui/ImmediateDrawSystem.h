#pragma once

#include <vector>

#include "engine/entity/System.h"

namespace morvane {

/// Panels that draw themselves every frame, outside the developer menus. Main thread.
class ImmediateDrawSystem : public System<ImmediateDrawSystem> {
public:
    class Client {
    public:
        virtual void draw() = 0;

    protected:
        ~Client() = default;
    };

    /// A client is removed before it goes, and not from within `draw`.
    void addClient(Client& client);
    void removeClient(Client& client);

    /// Once a frame, after the systems have updated.
    void drawClients();

private:
    std::vector<Client*> m_clients;
};

} // namespace morvane
