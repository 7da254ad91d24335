#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

namespace morvane {

/// A cursor over the bytes of a layer file. A read beyond the end fails.
class LayerByteStream {
public:
    explicit LayerByteStream(std::span<const std::byte> bytes) : m_rest(bytes) {}

    std::span<const std::byte> rest() const { return m_rest; }

    std::optional<std::span<const std::byte>> take(size_t count) {
        if (count > m_rest.size()) return std::nullopt;
        const auto taken = m_rest.first(count);
        m_rest = m_rest.subspan(count);
        return taken;
    }

    /// Reads each of the values in turn.
    template <class... Values>
        requires(std::is_trivially_copyable_v<Values> && ...)
    [[nodiscard]] bool read(Values&... values) {
        const auto readOne = [this](auto& value) {
            const auto bytes = take(sizeof value);
            if (bytes) std::memcpy(&value, bytes->data(), sizeof value);
            return bytes.has_value();
        };
        return (readOne(values) && ...);
    }

private:
    std::span<const std::byte> m_rest;
};

} // namespace morvane
