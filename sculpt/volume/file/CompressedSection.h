#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/platform/VirtualMemory.h"
#include "sculpt/volume/file/LayerByteStream.h"

// A section is an array cut into pieces of whole elements. Each piece is its size, negated unless it is the last, its
// compressed size, and an LZ4 block. The pieces are independent, so they are packed and unpacked in parallel.

namespace morvane {

class File;

struct CompressedPiece {
    int32_t size = 0;
    std::vector<std::byte> packed;
};

using CompressedSection = std::vector<CompressedPiece>;

CompressedPiece compressPiece(std::span<const std::byte> bytes);
CompressedSection compressSection(std::span<const std::byte> bytes, size_t elementSize);

template <class Element>
CompressedSection compressSection(const std::vector<Element>& elements) {
    return compressSection(std::as_bytes(std::span(elements)), sizeof(Element));
}

[[nodiscard]] bool writeSection(File& file, const CompressedSection& section);

/// The bytes of an unpacked section, aligned for any element, in pages of their own: a layer's distances take tens of
/// megabytes, which fault in faster as large pages.
struct SectionBytes {
    VirtualMemory memory;
    size_t size = 0;
};

/// None when the section is damaged or holds more than `maxElements`. What it allocates is bounded by what LZ4 can make
/// of the bytes that are really there.
std::optional<SectionBytes> readSection(LayerByteStream& stream, size_t elementSize, size_t maxElements);

/// An unpacked section, consumed from the front.
template <class Element>
class SectionCursor {
public:
    [[nodiscard]] bool read(LayerByteStream& stream, size_t maxElements) {
        auto bytes = readSection(stream, sizeof(Element), maxElements);
        if (!bytes) return false;
        m_storage = std::move(bytes->memory);
        m_rest = {reinterpret_cast<const Element*>(m_storage.data()), bytes->size / sizeof(Element)};
        return true;
    }

    std::span<const Element> rest() const { return m_rest; }

    /// The next `count` elements, which must be at least one. Null when there are not so many.
    const Element* take(size_t count = 1) {
        if (count > m_rest.size()) return nullptr;
        const Element* taken = m_rest.data();
        m_rest = m_rest.subspan(count);
        return taken;
    }

private:
    VirtualMemory m_storage;
    std::span<const Element> m_rest;
};

} // namespace morvane
