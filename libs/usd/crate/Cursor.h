#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "libs/usd/crate/CrateFault.h"

namespace usd::crate {

static_assert(std::endian::native == std::endian::little, "crate files are little-endian, read as they lie");

/// Reads a crate file's bytes in place. Every read is bounded by the bytes present: a position or size past them
/// throws `CrateFault`.
class Cursor {
public:
    explicit Cursor(std::span<const std::byte> bytes, std::uint64_t at = 0) : m_bytes(bytes) { seek(at); }

    std::uint64_t tell() const { return m_at; }
    std::uint64_t size() const { return m_bytes.size(); }
    std::uint64_t remaining() const { return m_bytes.size() - m_at; }
    void seek(std::uint64_t at) {
        if (at > m_bytes.size()) throw CrateFault("an offset points past the end of the file");
        m_at = at;
    }
    /// Moves by a signed distance, as the offsets inside dictionaries and time samples are stored.
    void seekFrom(std::uint64_t base, std::int64_t distance) {
        const bool outside = distance < 0 ? distance == INT64_MIN || static_cast<std::uint64_t>(-distance) > base
                                          : base > size() || static_cast<std::uint64_t>(distance) > size() - base;
        if (outside) throw CrateFault("an offset points outside the file");
        seek(base + static_cast<std::uint64_t>(distance));
    }

    template <class T>
    T read() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        std::memcpy(&value, take(sizeof(T)).data(), sizeof(T));
        return value;
    }
    std::span<const std::byte> take(std::uint64_t count) {
        if (count > remaining()) throw CrateFault("a value runs past the end of its section or file");
        const std::span<const std::byte> taken = m_bytes.subspan(m_at, count);
        m_at += count;
        return taken;
    }
    /// A 64-bit count of elements of at least `elementBytes` each, checked against the bytes that remain.
    std::uint64_t readCount(std::uint64_t elementBytes) { return checkCount(read<std::uint64_t>(), elementBytes); }
    std::uint64_t checkCount(std::uint64_t count, std::uint64_t elementBytes) const {
        if (elementBytes != 0 && count > remaining() / elementBytes)
            throw CrateFault("a count is larger than the bytes that follow it");
        return count;
    }

private:
    std::span<const std::byte> m_bytes;
    std::uint64_t m_at = 0;
};

} // namespace usd::crate
