/*
 * Builds the byte block of the XSETTINGS protocol and publishes it on a real X display for tests.
 * PublishedSettings appends one setting per call and keeps the count in the header current, so its
 * bytes can be taken at any point. DesktopSettingsManager holds a file lock for its whole life,
 * puts the block on a window of its own, and makes that window the owner of the screen's settings
 * selection.
 */
#include "engine/platform/testing/DesktopSettings.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace morvane::platform::test {
namespace {

enum SettingType : std::uint8_t { Integer, Text, Colour };

Display* displayOf(void* display) {
    return static_cast<Display*>(display);
}

} // namespace

PublishedSettings::PublishedSettings(bool bigEndian) : m_bigEndian(bigEndian) {
    // The header takes 12 bytes: byte order and padding, the serial at 4, and the count at 8,
    // which named() overwrites.
    m_bytes = {static_cast<std::uint8_t>(bigEndian ? MSBFirst : LSBFirst), 0, 0, 0};
    add(1, 4);
    add(0, 4);
}

PublishedSettings& PublishedSettings::integer(const std::string& name, std::int32_t value) {
    named(Integer, name);
    add(static_cast<std::uint32_t>(value), 4);
    return *this;
}

PublishedSettings& PublishedSettings::text(const std::string& name, const std::string& value) {
    named(Text, name);
    add(value.size(), 4);
    addText(value);
    return *this;
}

PublishedSettings& PublishedSettings::colour(const std::string& name) {
    named(Colour, name);
    // Four channels of two bytes make eight, so the next setting starts on a multiple of four
    // without padding.
    for (const std::uint32_t channel : {0xffffu, 0x8000u, 0u, 0xffffu})
        add(channel, 2);
    return *this;
}

std::vector<std::uint8_t> PublishedSettings::bytes(std::size_t cut) const {
    // A cut larger than the block would put the end before the beginning, so it must not exceed
    // the size.
    return {m_bytes.begin(), m_bytes.end() - static_cast<std::ptrdiff_t>(cut)};
}

void PublishedSettings::named(std::uint8_t type, const std::string& name) {
    m_bytes.insert(m_bytes.end(), {type, 0});
    // The length counts the name without its padding.
    add(name.size(), 2);
    addText(name);
    add(1, 4);
    // The count of settings follows the byte order and the serial.
    ++m_count;
    for (int index = 0; index < 4; ++index)
        m_bytes[8 + index] = static_cast<std::uint8_t>(m_count >> (8 * (m_bigEndian ? 3 - index : index)));
}

void PublishedSettings::add(std::uint64_t value, int size) {
    // The most significant byte comes first in big-endian order: 0x8000 in two bytes becomes 80
    // 00, otherwise 00 80.
    for (int index = 0; index < size; ++index)
        m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * (m_bigEndian ? size - 1 - index : index))));
}

void PublishedSettings::addText(const std::string& text) {
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    // Padding the whole buffer pads the text, because each text starts on a multiple of four: one
    // that ends at byte 21 is filled with zeros up to 24.
    m_bytes.resize((m_bytes.size() + 3) / 4 * 4);
}

DesktopSettingsManager::DesktopSettingsManager() {
    // Tests run side by side on one display, and a second manager would take the first one's place.
    const char* name = std::getenv("DISPLAY");
    const std::string lock = "/tmp/formwell-settings-manager" + std::string(name ? name : "") + ".lock";
    m_lock = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Blocks until the holder closes its descriptor. The lock belongs to this one opening of the
    // file, so a second manager made on the same thread while the first lives would wait forever.
    if (m_lock < 0 || flock(m_lock, LOCK_EX) != 0)
        throw std::runtime_error("A settings manager needs its lock " + lock);
    // A display that many tests share may turn a connection away while it is busy.
    for (int attempt = 0; attempt < 50 && !m_display; ++attempt) {
        // Fifty attempts with pauses of 100 ms give a busy display about five seconds.
        m_display = XOpenDisplay(nullptr);
        if (!m_display) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!m_display) {
        // The destructor does not run for a constructor that throws, so the lock is released by
        // hand.
        close(m_lock);
        throw std::runtime_error("A settings manager needs a display");
    }
    Display* display = displayOf(m_display);
    m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
}

DesktopSettingsManager::~DesktopSettingsManager() {
    // The lock goes last, so that the next manager starts only after this one's window and
    // connection are gone.
    XDestroyWindow(displayOf(m_display), m_window);
    XCloseDisplay(displayOf(m_display));
    close(m_lock);
}

void DesktopSettingsManager::publish(const std::vector<std::uint8_t>& settings) {
    Display* display = displayOf(m_display);
    const Atom property = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    XChangeProperty(display, m_window, property, property, 8, PropModeReplace, settings.data(),
                    static_cast<int>(settings.size()));
    // Ownership follows the property, so a client that reacts to the new owner already finds the
    // settings on its window.
    own(m_window);
}

void DesktopSettingsManager::withdraw() {
    // Only the ownership goes; the property stays on the window until the next publish replaces
    // it.
    own(None);
}

void DesktopSettingsManager::own(unsigned long window) {
    Display* display = displayOf(m_display);
    const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
    XSetSelectionOwner(display, XInternAtom(display, selection.c_str(), False), window, CurrentTime);
    // Requests are buffered on the client's side; this sends them and waits until the server has
    // handled them.
    XSync(display, False);
}

} // namespace morvane::platform::test
