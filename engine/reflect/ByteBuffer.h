#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace morvane {

/// The bytes of an archive as they are written, grown by each append.
class ByteBuffer {
public:
    /// Returns `size`.
    size_t append(const void* data, size_t size);

    /// Leaves the buffer empty.
    std::vector<std::byte> take() { return std::exchange(m_storage, {}); }

private:
    std::vector<std::byte> m_storage;
};

} // namespace morvane
