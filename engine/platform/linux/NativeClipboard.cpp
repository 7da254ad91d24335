#include "engine/platform/NativeClipboard.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace morvane {
namespace {

/// The owner of the CLIPBOARD selection while it holds an image: a hidden window on a connection of its own, whose
/// thread answers other programs' requests for the image. Made at the first offer and kept for the process's life.
/// An image larger than one request goes in pieces (the incremental transfer): the property first holds the size
/// under the type INCR, then one piece each time the pasting program deletes it, and an empty piece at the end.
/// The requests go to other programs' windows, which may close at any moment: the protocol's errors come back as
/// events on this connection and end only the transfer they concern.
class ClipboardOwner {
public:
    static ClipboardOwner& instance() {
        static ClipboardOwner owner;
        return owner;
    }

    std::string offer(std::span<const std::byte> png, std::span<const std::byte> bmp) {
        if (!m_connection) return "No X display to own the clipboard";
        std::unique_lock lock(m_mutex);
        m_pending = Offer{bytesOf(png), bytesOf(bmp)};
        m_answered = false;
        const char wake = 1;
        if (write(m_wake[1], &wake, 1) != 1) return "The clipboard's thread cannot be woken";
        m_changed.wait(lock, [this] { return m_answered || m_lost; });
        return m_lost ? "The connection to the X display was lost" : m_answer;
    }

private:
    using Bytes = std::shared_ptr<const std::vector<std::byte>>;

    struct Offer {
        Bytes png;
        Bytes bmp;
    };

    /// A paste in pieces, which keeps its image even when the clipboard has since changed.
    struct Transfer {
        xcb_atom_t type = XCB_NONE;
        Bytes bytes;
        size_t sent = 0;
    };

    static Bytes bytesOf(std::span<const std::byte> bytes) {
        if (bytes.empty()) return nullptr;
        return std::make_shared<const std::vector<std::byte>>(bytes.begin(), bytes.end());
    }

    ClipboardOwner() {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        const xcb_screen_t* screen = m_connection ? screenAt(screenNumber) : nullptr;
        if (!screen || pipe(m_wake) != 0) {
            if (m_connection) xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        m_clipboard = atom("CLIPBOARD");
        m_targets = atom("TARGETS");
        m_png = atom("image/png");
        m_bmp = atom("image/bmp");
        m_incremental = atom("INCR");
        // The request's length counts four-byte units, of which the property change's own fields take six (and
        // the length field of a big request one more).
        const uint32_t largestRequest = xcb_get_maximum_request_length(m_connection);
        m_largestProperty = static_cast<size_t>(largestRequest - 7) * 4;
        m_piece = std::min<size_t>(m_largestProperty, (xcb_get_setup(m_connection)->maximum_request_length - 6) * 4);
        xcb_flush(m_connection);
        m_thread = std::thread([this] { serve(); });
        m_thread.detach();
    }

    const xcb_screen_t* screenAt(int number) const {
        if (xcb_connection_has_error(m_connection)) return nullptr;
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int skipped = 0; screens.rem > 0 && skipped < number; ++skipped)
            xcb_screen_next(&screens);
        return screens.rem > 0 ? screens.data : nullptr;
    }

    xcb_atom_t atom(const char* name) {
        const auto cookie = xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        const xcb_atom_t interned = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return interned;
    }

    /// Takes each new offer and answers requests, until the process ends.
    void serve() {
        const int connection = xcb_get_file_descriptor(m_connection);
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                handle(*event);
                std::free(event);
            }
            xcb_flush(m_connection);
            if (xcb_connection_has_error(m_connection)) {
                std::lock_guard lock(m_mutex);
                m_lost = true;
                m_changed.notify_all();
                return;
            }
            pollfd waits[2] = {{connection, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (poll(waits, 2, -1) < 0) continue;
            if (waits[1].revents & POLLIN) takeOffer();
        }
    }

    void handle(const xcb_generic_event_t& event) {
        switch (event.response_type & 0x7f) {
            case 0: {
                // A request to a pasting program's window that has gone: its transfers end.
                const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
                if (error.error_code == XCB_WINDOW) forgetTransfers(error.resource_id);
                break;
            }
            case XCB_SELECTION_REQUEST: answer(reinterpret_cast<const xcb_selection_request_event_t&>(event)); break;
            case XCB_SELECTION_CLEAR: m_held = {}; break;
            case XCB_PROPERTY_NOTIFY: {
                const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                if (change.state == XCB_PROPERTY_DELETE) sendPiece(change.window, change.atom);
                break;
            }
            case XCB_DESTROY_NOTIFY:
                forgetTransfers(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
                break;
        }
    }

    void takeOffer() {
        char wake = 0;
        if (read(m_wake[0], &wake, 1) != 1) return;
        std::lock_guard lock(m_mutex);
        m_held = std::move(m_pending);
        m_pending = {};
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr);
        const bool owned = owner && owner->owner == m_window;
        std::free(owner);
        m_answer = owned ? std::string() : "Another program keeps the clipboard";
        if (!owned) m_held = {};
        m_answered = true;
        m_changed.notify_all();
    }

    void answer(const xcb_selection_request_event_t& request) {
        xcb_selection_notify_event_t reply{};
        reply.response_type = XCB_SELECTION_NOTIFY;
        reply.time = request.time;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.property = XCB_NONE;
        const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        const Bytes bytes = request.target == m_png ? m_held.png : request.target == m_bmp ? m_held.bmp : nullptr;
        if (request.selection == m_clipboard && request.target == m_targets && m_held.png) {
            std::vector<xcb_atom_t> offered = {m_targets, m_png};
            if (m_held.bmp) offered.push_back(m_bmp);
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<uint32_t>(offered.size()), offered.data());
            reply.property = property;
        } else if (request.selection == m_clipboard && bytes && bytes->size() <= m_largestProperty) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                static_cast<uint32_t>(bytes->size()), bytes->data());
            reply.property = property;
        } else if (request.selection == m_clipboard && bytes) {
            // The pasting program's deletions of the property arrive from here on; the size goes first.
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(m_connection, request.requestor, XCB_CW_EVENT_MASK, &events);
            m_transfers[{request.requestor, property}] = Transfer{request.target, bytes, 0};
            const uint32_t size = static_cast<uint32_t>(std::min<size_t>(bytes->size(), UINT32_MAX));
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, m_incremental, 32, 1,
                                &size);
            reply.property = property;
        }
        xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&reply));
        xcb_flush(m_connection);
    }

    /// The next piece of a paste in pieces, once the pasting program has taken the last one. The empty piece that
    /// ends it is sent once all the bytes have gone.
    void sendPiece(xcb_window_t requestor, xcb_atom_t property) {
        const auto found = m_transfers.find({requestor, property});
        if (found == m_transfers.end()) return;
        Transfer& transfer = found->second;
        const size_t length = std::min(m_piece, transfer.bytes->size() - transfer.sent);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, transfer.type, 8,
                            static_cast<uint32_t>(length), transfer.bytes->data() + transfer.sent);
        transfer.sent += length;
        if (length == 0) {
            m_transfers.erase(found);
            if (!transfersTo(requestor)) {
                const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
                xcb_change_window_attributes(m_connection, requestor, XCB_CW_EVENT_MASK, &none);
            }
        }
        xcb_flush(m_connection);
    }

    /// A pasting program that closed its window takes no more pieces.
    void forgetTransfers(xcb_window_t requestor) {
        std::erase_if(m_transfers, [requestor](const auto& entry) { return entry.first.first == requestor; });
    }

    bool transfersTo(xcb_window_t requestor) const {
        const auto next = m_transfers.lower_bound({requestor, XCB_NONE});
        return next != m_transfers.end() && next->first.first == requestor;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = XCB_NONE, m_targets = XCB_NONE, m_png = XCB_NONE, m_bmp = XCB_NONE,
               m_incremental = XCB_NONE;
    /// The most bytes one property change may carry, and the size of each piece of a larger image.
    size_t m_largestProperty = 0;
    size_t m_piece = 0;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Offer m_pending;
    /// Only the serving thread touches these.
    Offer m_held;
    std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> m_transfers;
    bool m_answered = false;
    bool m_lost = false;
    std::string m_answer;
};

} // namespace

std::string offerClipboardImage(std::span<const std::byte> png, std::span<const std::byte> bmp) {
    if (png.empty()) return "No image for the clipboard";
    return ClipboardOwner::instance().offer(png, bmp);
}

} // namespace morvane
