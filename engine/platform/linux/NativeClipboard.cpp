#include "engine/platform/NativeClipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane {
namespace {

/// The owner of the CLIPBOARD selection while it holds an image: a hidden window on a connection of its own, whose
/// thread answers other programs' requests for the image. Made at the first offer and kept for the process's life.
class ClipboardOwner {
public:
    static ClipboardOwner& instance() {
        static ClipboardOwner owner;
        return owner;
    }

    std::string offer(std::span<const std::byte> png, std::span<const std::byte> bmp) {
        if (!m_display) return "No X display to own the clipboard";
        std::unique_lock lock(m_mutex);
        m_pending = Offer{{png.begin(), png.end()}, {bmp.begin(), bmp.end()}};
        m_answered = false;
        const char wake = 1;
        if (write(m_wake[1], &wake, 1) != 1) return "The clipboard's thread cannot be woken";
        m_changed.wait(lock, [this] { return m_answered; });
        return m_answer;
    }

private:
    struct Offer {
        std::vector<std::byte> png;
        std::vector<std::byte> bmp;
    };

    ClipboardOwner() {
        m_display = XOpenDisplay(nullptr);
        if (!m_display || pipe(m_wake) != 0) {
            if (m_display) XCloseDisplay(m_display);
            m_display = nullptr;
            return;
        }
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_targets = XInternAtom(m_display, "TARGETS", False);
        m_png = XInternAtom(m_display, "image/png", False);
        m_bmp = XInternAtom(m_display, "image/bmp", False);
        m_largestRequest =
            XExtendedMaxRequestSize(m_display) > 0 ? XExtendedMaxRequestSize(m_display) : XMaxRequestSize(m_display);
        m_thread = std::thread([this] { serve(); });
        m_thread.detach();
    }

    /// Takes each new offer and answers requests, until the process ends.
    void serve() {
        const int connection = ConnectionNumber(m_display);
        for (;;) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == SelectionRequest) answer(event.xselectionrequest);
                if (event.type == SelectionClear) m_held = {};
            }
            pollfd waits[2] = {{connection, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (poll(waits, 2, -1) < 0) continue;
            if (waits[1].revents & POLLIN) takeOffer();
        }
    }

    void takeOffer() {
        char wake = 0;
        if (read(m_wake[0], &wake, 1) != 1) return;
        std::lock_guard lock(m_mutex);
        // A property holds at most one request's worth of bytes; larger images would need the incremental transfer.
        const size_t limit = static_cast<size_t>(m_largestRequest) * 4 - 1024;
        if (m_pending.png.size() > limit || m_pending.bmp.size() > limit) {
            m_answer = "The image is too large for the clipboard";
        } else {
            m_held = std::move(m_pending);
            XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
            const bool owned = XGetSelectionOwner(m_display, m_clipboard) == m_window;
            m_answer = owned ? std::string() : "Another program keeps the clipboard";
            if (!owned) m_held = {};
        }
        m_answered = true;
        m_changed.notify_all();
    }

    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{.type = SelectionNotify,
                              .display = request.display,
                              .requestor = request.requestor,
                              .selection = request.selection,
                              .target = request.target,
                              .property = None,
                              .time = request.time};
        const Atom property = request.property == None ? request.target : request.property;
        const std::vector<std::byte>* bytes = request.target == m_png   ? &m_held.png
                                              : request.target == m_bmp ? &m_held.bmp
                                                                        : nullptr;
        if (request.selection == m_clipboard && request.target == m_targets && !m_held.png.empty()) {
            std::vector<Atom> offered = {m_targets, m_png};
            if (!m_held.bmp.empty()) offered.push_back(m_bmp);
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
            reply.property = property;
        } else if (request.selection == m_clipboard && bytes && !bytes->empty()) {
            XChangeProperty(m_display, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes->data()), static_cast<int>(bytes->size()));
            reply.property = property;
        }
        XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(m_display);
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    Atom m_clipboard = 0, m_targets = 0, m_png = 0, m_bmp = 0;
    long m_largestRequest = 0;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Offer m_pending;
    /// Only the serving thread touches it.
    Offer m_held;
    bool m_answered = false;
    std::string m_answer;
};

} // namespace

std::string offerClipboardImage(std::span<const std::byte> png, std::span<const std::byte> bmp) {
    if (png.empty()) return "No image for the clipboard";
    return ClipboardOwner::instance().offer(png, bmp);
}

} // namespace morvane
