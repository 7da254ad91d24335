#pragma once

#include "engine/core/async/ParallelFor.h"

#include <openvdb/openvdb.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zq::volumeio {

/// A grid whose leaves a file receives as the library writes them, one after another in the tree's order, but encoded
/// on all cores first: the half floats and the compression of each leaf depend on that leaf alone and on the stream's
/// compression and background, so the bytes are those of the library's own writing.
template <typename TreeT>
class ParallelWrittenGrid final : public openvdb::Grid<TreeT> {
public:
    using Ptr = std::shared_ptr<ParallelWrittenGrid>;

    explicit ParallelWrittenGrid(const typename TreeT::ValueType& background) : openvdb::Grid<TreeT>(background) {}

    static Ptr create(const typename TreeT::ValueType& background) {
        return std::make_shared<ParallelWrittenGrid>(background);
    }

    void writeBuffers(std::ostream& stream) const override {
        // A tree that writes its leaves in several passes decides between the passes.
        if (this->hasMultiPassIO()) return openvdb::Grid<TreeT>::writeBuffers(stream);
        using Leaf = typename TreeT::LeafNodeType;
        std::vector<const Leaf*> leaves;
        leaves.reserve(this->tree().leafCount());
        for (auto leaf = this->tree().cbeginLeaf(); leaf; ++leaf)
            leaves.push_back(leaf.getLeaf());

        const uint32_t compression = openvdb::io::getDataCompression(stream);
        const void* background = openvdb::io::getGridBackgroundValuePtr(stream);
        // A round's encoded leaves wait in memory for their turn: a few megabytes, whatever the grid's size.
        constexpr size_t kLeavesPerPiece = 32;
        constexpr size_t kPiecesPerRound = 64;
        std::vector<std::string> pieces;
        for (size_t first = 0; first < leaves.size(); first += kLeavesPerPiece * kPiecesPerRound) {
            const size_t count = std::min(leaves.size() - first, kLeavesPerPiece * kPiecesPerRound);
            pieces.assign((count + kLeavesPerPiece - 1) / kLeavesPerPiece, std::string());
            morvane::parallelForRange(pieces.size(), pieces.size(), [&](size_t piece) {
                std::ostringstream encoded;
                openvdb::io::setDataCompression(encoded, compression);
                openvdb::io::setGridBackgroundValuePtr(encoded, background);
                const size_t begin = first + piece * kLeavesPerPiece;
                const size_t end = std::min(begin + kLeavesPerPiece, first + count);
                for (size_t leaf = begin; leaf < end; ++leaf)
                    leaves[leaf]->writeBuffers(encoded, this->saveFloatAsHalf());
                pieces[piece] = std::move(encoded).str();
            });
            for (const std::string& piece : pieces)
                stream.write(piece.data(), std::streamsize(piece.size()));
        }
    }
};

} // namespace zq::volumeio
