/*
 * Appending copies the caller's bytes to the vector's end; a size of zero adds nothing.
 */
#include "engine/reflect/ByteBuffer.h"

namespace morvane {

size_t ByteBuffer::append(const void* data, size_t size) {
    const auto* bytes = static_cast<const std::byte*>(data);
    m_storage.insert(m_storage.end(), bytes, bytes + size);
    return size;
}

} // namespace morvane
