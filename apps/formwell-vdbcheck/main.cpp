// formwell-vdbcheck FILE
//
// Reads the metadata and every grid of a volume file, as the importer will. Exit code 0 when all of it reads, 1 when
// the library refuses the file, 2 for a wrong command line; the reason goes to the error output. The library reads a
// file the same way each time, so one that passes here reads in the application within the same bounds.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include <openvdb/openvdb.h>
#include <openvdb/points/AttributeArray.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace {

/// Reads the values of a grid of the importer's kinds as the importer takes them: a round of leaves at a time, on all
/// cores, each leaf going once it is read; false for a grid of another kind.
template <typename Grid>
bool readLeafByLeaf(const openvdb::GridBase::Ptr& grid) {
    const typename Grid::Ptr typed = openvdb::gridPtrCast<Grid>(grid);
    if (!typed) return false;
    using Leaf = typename Grid::TreeType::LeafNodeType;
    std::vector<Leaf*> stolen;
    typed->tree().stealNodes(stolen);
    std::vector<std::unique_ptr<Leaf>> leaves(stolen.begin(), stolen.end());
    constexpr size_t kLeavesPerRound = 1024;
    for (size_t first = 0; first < leaves.size(); first += kLeavesPerRound) {
        const size_t end = std::min(leaves.size(), first + kLeavesPerRound);
        tbb::parallel_for(tbb::blocked_range<size_t>(first, end), [&](const tbb::blocked_range<size_t>& range) {
            for (size_t leaf = range.begin(); leaf != range.end(); ++leaf) {
                leaves[leaf]->buffer().data();
                leaves[leaf].reset();
            }
        });
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: formwell-vdbcheck FILE\n");
        return 2;
    }
    try {
        openvdb::initialize();
        // Blender's liquid caches keep a whole number per particle in half the bits, a kind of attribute that the
        // library can read but does not know until it is told.
        using TruncatedInts = openvdb::points::TypedAttributeArray<int32_t, openvdb::points::TruncateCodec>;
        if (!TruncatedInts::isRegistered()) TruncatedInts::registerType();
        openvdb::io::File file(argv[1]);
        // The importer's way: each leaf's values are read when they are asked for, from the file in place.
        file.setCopyMaxBytes(0);
        file.open(true);
        file.getMetadata();
        for (auto name = file.beginName(); name != file.endName(); ++name) {
            const openvdb::GridBase::Ptr grid = file.readGrid(name.gridName());
            if (!readLeafByLeaf<openvdb::FloatGrid>(grid) && !readLeafByLeaf<openvdb::Vec3SGrid>(grid))
                grid->readNonresidentBuffers();
        }
        file.close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
