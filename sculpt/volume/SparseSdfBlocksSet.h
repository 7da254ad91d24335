#pragma once

#include <array>
#include <bit>
#include <span>

#include "engine/core/containers/OpenAddressingMap.h"
#include "sculpt/volume/BlockKey.h"

namespace morvane {

/// One bit for each block of a chunk, at `blockIndexInChunk`: a word is a layer of equal z, and a byte a row along x.
struct ChunkMask {
    std::array<uint64_t, kBlocksPerChunk / 64> words{};

    /// An index outside the chunk throws `std::out_of_range`.
    void set(int index) { words.at(index >> 6) |= uint64_t{1} << (index & 63); }
    bool test(int index) const { return words.at(index >> 6) >> (index & 63) & 1; }

    int count() const {
        int bits = 0;
        for (const uint64_t word : words)
            bits += std::popcount(word);
        return bits;
    }

    /// Calls `visit(int index)` for the set bits, in ascending order.
    void forEach(auto&& visit) const {
        for (int word = 0; word < std::ssize(words); ++word) {
            for (uint64_t bits = words[word]; bits != 0; bits &= bits - 1)
                visit(word * 64 + std::countr_zero(bits));
        }
    }

    bool operator==(const ChunkMask&) const = default;
};

/// A set of blocks, grouped by chunk.
class SparseSdfBlocksSet {
public:
    void insert(BlockKey key) { m_chunks[chunkKeyOfBlock(key)].set(blockIndexInChunk(key)); }
    /// A run of keys in one chunk costs one look-up.
    void insert(std::span<const BlockKey> keys) {
        for (size_t first = 0; first < keys.size();) {
            const ChunkKey chunk = chunkKeyOfBlock(keys[first]);
            ChunkMask& mask = m_chunks[chunk];
            for (; first < keys.size() && chunkKeyOfBlock(keys[first]) == chunk; ++first)
                mask.set(blockIndexInChunk(keys[first]));
        }
    }

    bool contains(BlockKey key) const {
        const ChunkMask* mask = m_chunks.find(chunkKeyOfBlock(key));
        return mask && mask->test(blockIndexInChunk(key));
    }

    bool empty() const { return m_chunks.empty(); }

    size_t size() const {
        size_t blocks = 0;
        for (const auto& [chunk, mask] : m_chunks)
            blocks += mask.count();
        return blocks;
    }

    /// By `ChunkKey`. No mask is empty.
    const OpenAddressingMap<ChunkKey, ChunkMask>& chunks() const { return m_chunks; }

    /// Calls `visit(BlockKey)`.
    void forEachKey(auto&& visit) const {
        for (const auto& [chunk, mask] : m_chunks) {
            mask.forEach([&](int index) { visit(blockKeyInChunk(chunk, index)); });
        }
    }

private:
    OpenAddressingMap<ChunkKey, ChunkMask> m_chunks;
};

} // namespace morvane
