/*
 * Turns a crash event into MessagePack bytes and provides the file writing and id making that go
 * with it. `CrashEvent::encode` drives a `Packer`, which appends to one growing buffer, so the
 * order of the calls is the order of the bytes. `writePrivateFile` is independent of the encoding
 * and takes any content.
 */
#include "engine/crash/CrashEvent.h"

#include <msgpack.h>
#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>

namespace morvane::crash {

namespace {

// `map` and `array` write only a header with the count; the caller must then write exactly that
// many entries, or a reader takes what follows for part of them. The packer holds a pointer to the
// buffer beside it, so a copy would write into the wrong object.
class Packer {
public:
    Packer() {
        msgpack_sbuffer_init(&m_buffer);
        msgpack_packer_init(&m_packer, &m_buffer, msgpack_sbuffer_write);
    }
    ~Packer() { msgpack_sbuffer_destroy(&m_buffer); }
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    void map(size_t size) { msgpack_pack_map(&m_packer, size); }
    void array(size_t size) { msgpack_pack_array(&m_packer, size); }
    void text(std::string_view text) {
        msgpack_pack_str(&m_packer, text.size());
        msgpack_pack_str_body(&m_packer, text.data(), text.size());
    }
    void value(const ContextValue& value) {
        std::visit(
            [this](const auto& held) {
                using Held = std::decay_t<decltype(held)>;
                if constexpr (std::is_same_v<Held, std::string>) {
                    text(held);
                } else if constexpr (std::is_same_v<Held, int32_t>) {
                    msgpack_pack_int32(&m_packer, held);
                } else if constexpr (std::is_same_v<Held, bool>) {
                    held ? msgpack_pack_true(&m_packer) : msgpack_pack_false(&m_packer);
                } else if constexpr (std::is_same_v<Held, std::vector<std::string>>) {
                    array(held.size());
                    for (const std::string& entry : held)
                        text(entry);
                } else {
                    // Reached by the map of texts alone. A new alternative of `ContextValue` would
                    // land here too, so it needs its own branch unless it is a list of pairs.
                    pairs(held);
                }
            },
            value);
    }
    template <typename Pairs>
    void pairs(const Pairs& entries) {
        map(entries.size());
        for (const auto& [key, entry] : entries) {
            text(key);
            // The user and tags hold plain texts, a context holds variants. Passing a text to
            // `value` would compile but copy it into a temporary variant first.
            if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, std::string>)
                text(entry);
            else
                value(entry);
        }
    }
    // Copied out with its length, because the bytes may contain NULs and the buffer is freed with
    // the packer.
    std::string bytes() const { return std::string(m_buffer.data, m_buffer.size); }

private:
    msgpack_sbuffer m_buffer;
    msgpack_packer m_packer;
};

} // namespace

std::string CrashEvent::encode(std::string_view timestamp) const {
    Packer packer;
    // Five texts from the loop, then "user", "contexts" and "tags". A key added or dropped below
    // must change this count.
    packer.map(8);
    for (const auto& [key, text] : {std::pair<std::string_view, std::string_view>{"event_id", eventId},
                                    {"timestamp", timestamp},
                                    {"level", "fatal"},
                                    {"release", release},
                                    {"environment", environment}}) {
        packer.text(key);
        packer.text(text);
    }
    packer.text("user");
    packer.pairs(user);
    packer.text("contexts");
    packer.map(contexts.size());
    for (const auto& [name, context] : contexts) {
        packer.text(name);
        packer.pairs(context);
    }
    packer.text("tags");
    packer.pairs(tags);
    return packer.bytes();
}

bool writePrivateFile(const std::string& path, std::string_view content) {
    namespace fs = std::filesystem;
    const std::string sibling = path + ".new";
    {
        std::ofstream file(sibling, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        std::error_code error;
        // Narrowed while the file is still empty, so the content is not written under wider
        // permissions.
        fs::permissions(sibling, fs::perms::owner_read | fs::perms::owner_write, error);
        file.write(content.data(), std::streamsize(content.size()));
        // Buffered bytes may reach the disk only here, so a full disk may not show until the
        // stream is tested after closing.
        file.close();
        if (!file || error) {
            fs::remove(sibling, error);
            return false;
        }
    }
    std::error_code error;
    // The sibling lies in the same folder, so this is a rename within one directory: a reader that
    // opens `path` finds the old content or the new, not a half-written file.
    fs::rename(sibling, path, error);
    if (!error) return true;
    fs::remove(sibling, error);
    return false;
}

std::string newEventId() {
    std::random_device source;
    std::uniform_int_distribution<uint64_t> digits;
    // Each half is padded to 16 digits, so a small number such as 255 still gives
    // "00000000000000ff" and the id keeps its length.
    return fmt::format("{:016x}{:016x}", digits(source), digits(source));
}

} // namespace morvane::crash
