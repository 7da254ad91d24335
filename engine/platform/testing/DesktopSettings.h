#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::platform::test {

/// The settings that a desktop's settings manager publishes, laid out in the byte order of its choice.
class PublishedSettings {
public:
    explicit PublishedSettings(bool bigEndian = false);

    PublishedSettings& integer(const std::string& name, std::int32_t value);
    PublishedSettings& text(const std::string& name, const std::string& value);
    PublishedSettings& colour(const std::string& name);

    /// The whole property, or all but its last `cut` bytes.
    std::vector<std::uint8_t> bytes(std::size_t cut = 0) const;

private:
    void named(std::uint8_t type, const std::string& name);
    void add(std::uint64_t value, int size);
    void addText(const std::string& text);

    bool m_bigEndian;
    std::uint32_t m_count = 0;
    std::vector<std::uint8_t> m_bytes;
};

/// Stands in for a desktop's settings manager of the default screen, on a connection of its own to the display that
/// the environment names. One at a time on a display: another waits for it to go.
class DesktopSettingsManager {
public:
    DesktopSettingsManager();
    ~DesktopSettingsManager();
    DesktopSettingsManager(const DesktopSettingsManager&) = delete;
    DesktopSettingsManager& operator=(const DesktopSettingsManager&) = delete;

    /// Replaces what is published, and runs; the display has it when this returns.
    void publish(const std::vector<std::uint8_t>& settings);
    /// As if no manager ran.
    void withdraw();

private:
    void own(unsigned long window);

    int m_lock = -1;
    void* m_display = nullptr;
    unsigned long m_window = 0;
};

} // namespace morvane::platform::test
