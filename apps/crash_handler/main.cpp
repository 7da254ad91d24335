// The crash handler's program. Its one link to the program that started it is the socket on descriptor 3: the first
// message is the configuration, each later one a crash, and the socket's end is the program's end.

#include "apps/crash_handler/CrashHandler.h"
#include "engine/platform/ChildProcess.h"

#include <cstring>
#include <thread>

using namespace morvane;

int main() {
    const int link = platform::ChildProcess::kPassedDescriptor;
    const std::optional<std::string> first = platform::receiveMessage(link);
    const std::optional<crash::HandlerConfig> config = first ? crash::HandlerConfig::decode(*first) : std::nullopt;
    if (!config) return 1;
    std::optional<crash::CrashDatabase> database = crash::CrashDatabase::open(config->database);
    if (!database) return 1;

    crash::CrashHandler handler(*config, *database);
    std::thread retry([&] { crash::CrashHandler(*config, *database).retryQueued(); });
    while (const std::optional<std::string> message = platform::receiveMessage(link)) {
        platform::FaultReport fault;
        if (message->size() != sizeof fault) continue;
        std::memcpy(&fault, message->data(), sizeof fault);
        if (fault.magic != platform::FaultReport::kMagic) continue;
        if (const std::optional<crash::CrashReport> report = handler.capture(fault, link)) {
            if (handler.askUser(*report)) handler.upload(database->find(report->id).value_or(*report));
        }
        break;
    }
    retry.join();
    return 0;
}
