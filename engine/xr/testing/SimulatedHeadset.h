#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace morvane {

/// Points the OpenXR loader of this process at the simulated headset, with a script of the test's. The script may
/// be replaced at any time; the headset reads it again when an instance is made. Restores the environment when it
/// goes.
class SimulatedHeadset {
public:
    /// The folder holds the script, the headset's log and its captures.
    explicit SimulatedHeadset(std::filesystem::path folder, nlohmann::json script = nlohmann::json::object());
    ~SimulatedHeadset();
    SimulatedHeadset(const SimulatedHeadset&) = delete;
    SimulatedHeadset& operator=(const SimulatedHeadset&) = delete;

    /// The manifest that the build writes beside the runtime library.
    static std::filesystem::path manifest();

    /// Writes the script; the log and capture folder are the fixture's unless the script names its own.
    void setScript(nlohmann::json script);
    /// Every line of the headset's log so far.
    std::vector<nlohmann::json> log() const;
    /// Only the lines that carry `key`.
    std::vector<nlohmann::json> logLines(const std::string& key) const;
    const std::filesystem::path& folder() const { return m_folder; }

    /// Called by the headset on the application's thread as each call begins that may use the application's Vulkan
    /// queue (the acquire and the release of a swapchain image, the begin and the end of a frame), and each of the
    /// two waits (for an image and for a frame), with the call's name.
    using QueueProbe = void (*)(const char* call, void* context);
    /// Hands the probe to the runtime of this process; null takes it back. False when the runtime cannot be reached.
    bool setQueueProbe(QueueProbe probe, void* context) const;
    std::filesystem::path logPath() const { return m_folder / "headset.jsonl"; }

private:
    std::filesystem::path m_folder;
};

} // namespace morvane
