// formwell-vdbcheck FILE
//
// Reads the metadata and every grid of a volume file, as the importer will. Exit code 0 when all of it reads, 1 when
// the library refuses the file, 2 for a wrong command line; the reason goes to the error output. The library reads a
// file the same way each time, so one that passes here reads in the application within the same bounds.
//
// It reads in the importer's order and says on its standard output how far it has read, so that the importer may
// read what has passed here while the rest is still being read; the library's own messages go to the error output:
//   "grids"             the file's header, its metadata and the topology of every grid;
//   "leaves GRID COUNT" the first COUNT leaves, in the tree's order, of the float grid at GRID (its place among the
//                       file's grids as the library lists their metadata), with the leaves of its colour grid at
//                       their places.
// An exit code of 0 says that everything was read.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <openvdb/openvdb.h>
#include <openvdb/points/AttributeArray.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace {

/// The importer's round: this many leaves are read on all cores between two reports.
constexpr size_t kLeavesPerRound = 1024;
constexpr std::string_view kColorSuffix = "_color";

using FloatLeaf = openvdb::FloatTree::LeafNodeType;
using ColorLeaf = openvdb::Vec3STree::LeafNodeType;

/// Written to the standard output through the C library's stream, which the library's own messages do not take.
void report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

/// Takes a grid's leaves out of its tree, so that each can go once it is read.
template <typename Grid>
std::vector<std::unique_ptr<typename Grid::TreeType::LeafNodeType>> stealLeaves(Grid& grid) {
    using Leaf = typename Grid::TreeType::LeafNodeType;
    std::vector<Leaf*> stolen;
    grid.tree().stealNodes(stolen);
    return {stolen.begin(), stolen.end()};
}

/// Reads the values of a float grid as the importer takes them: a round of leaves at a time, on all cores, each leaf
/// going once it is read together with the leaf of `colors` at its place.
void readLevelSetLeaves(size_t index, openvdb::FloatGrid& grid, openvdb::Vec3SGrid* colors) {
    std::vector<std::unique_ptr<FloatLeaf>> leaves = stealLeaves(grid);
    for (size_t first = 0; first < leaves.size(); first += kLeavesPerRound) {
        const size_t end = std::min(leaves.size(), first + kLeavesPerRound);
        std::vector<std::unique_ptr<ColorLeaf>> colorLeaves(end - first);
        if (colors) {
            for (size_t leaf = first; leaf != end; ++leaf) {
                const openvdb::Coord origin = leaves[leaf]->origin();
                if (colors->tree().probeConstLeaf(origin))
                    colorLeaves[leaf - first].reset(
                        colors->tree().root().stealNode<ColorLeaf>(origin, colors->tree().background(), false));
            }
        }
        tbb::parallel_for(tbb::blocked_range<size_t>(first, end), [&](const tbb::blocked_range<size_t>& range) {
            for (size_t leaf = range.begin(); leaf != range.end(); ++leaf) {
                leaves[leaf]->buffer().data();
                if (const auto& color = colorLeaves[leaf - first]) color->buffer().data();
                leaves[leaf].reset();
                colorLeaves[leaf - first].reset();
            }
        });
        report("leaves " + std::to_string(index) + " " + std::to_string(end));
    }
}

/// Reads the values that a grid of another kind still holds.
void readRemainingLeaves(const openvdb::GridBase::Ptr& grid) {
    const openvdb::Vec3SGrid::Ptr vectors = openvdb::gridPtrCast<openvdb::Vec3SGrid>(grid);
    if (!vectors) return grid->readNonresidentBuffers();
    std::vector<std::unique_ptr<ColorLeaf>> leaves = stealLeaves(*vectors);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, leaves.size()), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t leaf = range.begin(); leaf != range.end(); ++leaf) {
            leaves[leaf]->buffer().data();
            leaves[leaf].reset();
        }
    });
}

void readFile(const char* path) {
    openvdb::io::File file(path);
    // The importer's way: each leaf's values are read when they are asked for, from the file in place.
    file.setCopyMaxBytes(0);
    file.open(true);
    file.getMetadata();
    // Grids of one name are asked for by their number among those of that name, as the importer does.
    const openvdb::GridPtrVecPtr metadata = file.readAllGridMetadata();
    std::vector<openvdb::GridBase::Ptr> grids;
    std::map<std::string, int> occurrences;
    for (const openvdb::GridBase::Ptr& grid : *metadata) {
        const int occurrence = occurrences[grid->getName()]++;
        grids.push_back(file.readGrid(occurrence == 0 ? grid->getName()
                                                      : grid->getName() + "[" + std::to_string(occurrence) + "]"));
    }
    report("grids");

    // A colour grid is the first grid of the level set's name followed by the suffix.
    const auto colorsOf = [&](const std::string& name) -> openvdb::Vec3SGrid::Ptr {
        const auto found = std::ranges::find_if(
            grids, [&](const auto& grid) { return grid->getName() == name + std::string(kColorSuffix); });
        return found == grids.end() ? nullptr : openvdb::gridPtrCast<openvdb::Vec3SGrid>(*found);
    };
    for (size_t index = 0; index < grids.size(); ++index) {
        if (const openvdb::FloatGrid::Ptr distances = openvdb::gridPtrCast<openvdb::FloatGrid>(grids[index]))
            readLevelSetLeaves(index, *distances, colorsOf(distances->getName()).get());
    }
    for (const openvdb::GridBase::Ptr& grid : grids)
        readRemainingLeaves(grid);
    file.close();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: formwell-vdbcheck FILE\n");
        return 2;
    }
    // The library writes its messages to the standard output's C++ stream: they go to the error output instead,
    // beside the reason, and the standard output carries the report alone.
    std::cout.rdbuf(std::cerr.rdbuf());
    try {
        openvdb::initialize();
        // Blender's liquid caches keep a whole number per particle in half the bits, a kind of attribute that the
        // library can read but does not know until it is told.
        using TruncatedInts = openvdb::points::TypedAttributeArray<int32_t, openvdb::points::TruncateCodec>;
        if (!TruncatedInts::isRegistered()) TruncatedInts::registerType();
        readFile(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
