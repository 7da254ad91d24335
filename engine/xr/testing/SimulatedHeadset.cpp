/*
 * Steers a simulated OpenXR runtime through environment variables and a folder of files, and reads
 * back what it logged. The constructor drops the old log, sets the variables and writes the
 * script, so it has to run before the test makes its OpenXR instance. The log is read from disk
 * afresh at each call, so a result is a snapshot.
 */
#include "engine/xr/testing/SimulatedHeadset.h"

#include <cstdlib>
#include <fstream>

#include "engine/platform/SharedLibrary.h"

namespace morvane {

SimulatedHeadset::SimulatedHeadset(std::filesystem::path folder, nlohmann::json script) : m_folder(std::move(folder)) {
    std::filesystem::create_directories(m_folder);
    // A log left by an earlier run in the same folder would otherwise mix with this one's lines; a
    // missing file is no error.
    std::filesystem::remove(logPath());
    setenv("XR_RUNTIME_JSON", manifest().c_str(), 1);
    setenv("FORMWELL_SIMULATED_HEADSET", (m_folder / "script.json").c_str(), 1);
    setScript(std::move(script));
}

SimulatedHeadset::~SimulatedHeadset() {
    unsetenv("XR_RUNTIME_JSON");
    unsetenv("FORMWELL_SIMULATED_HEADSET");
}

std::filesystem::path SimulatedHeadset::manifest() {
    return SIMULATED_HEADSET_MANIFEST;
}

void SimulatedHeadset::setScript(nlohmann::json script) {
    if (!script.contains("log")) script["log"] = logPath().string();
    if (script.contains("captures") && !script["captures"].contains("folder"))
        script["captures"]["folder"] = m_folder.string();
    std::ofstream(m_folder / "script.json") << script.dump(2);
}

// Parsing does not throw: a malformed line becomes a discarded value in the result. logLines drops
// it, because such a value is no object.
std::vector<nlohmann::json> SimulatedHeadset::log() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(logPath());
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
}

std::vector<nlohmann::json> SimulatedHeadset::logLines(const std::string& key) const {
    std::vector<nlohmann::json> lines;
    for (nlohmann::json& line : log())
        if (line.is_object() && line.contains(key)) lines.push_back(std::move(line));
    return lines;
}

bool SimulatedHeadset::setQueueProbe(QueueProbe probe, void* context) const {
    const nlohmann::json manifestJson = nlohmann::json::parse(std::ifstream(manifest()), nullptr, false);
    const std::string library = manifestJson.is_object()
                                    ? manifestJson.value("runtime", nlohmann::json::object()).value("library_path", "")
                                    : "";
    std::string error;
    // The loader opened the same file, so this is the runtime that the session talks to.
    void* runtime = library.empty() ? nullptr : platform::loadSharedLibrary(library, error);
    using SetProbe = void (*)(QueueProbe, void*);
    // With no readable manifest, library or symbol this stays null, and the caller gets false.
    const auto setProbe =
        runtime ? reinterpret_cast<SetProbe>(platform::findSymbol(runtime, "simheadSetQueueProbe", error)) : nullptr;
    if (setProbe) setProbe(probe, context);
    platform::unloadSharedLibrary(runtime);
    return setProbe != nullptr;
}

} // namespace morvane
