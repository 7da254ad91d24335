#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "editor/shapesearch/NpyFile.h"
#include "engine/core/Path.h"
#include "engine/math/Pose.h"

namespace zq::shape_search {

enum class AssetSource : int32_t { Remote = 0, Local = 1 };

using TagSet = std::unordered_set<std::string>;

/// The nearest-neighbour index over a table's features: nanoflann's k-d tree over the row-major matrix, L2 metric
/// (squared distances), leaves of 10, built on one thread. It reads the matrix in place, which must outlive it and stay
/// where it is.
class FeatureTree;

/// The encodings of one table of assets. Row i of the matrices and entry i of the lists describe the same asset, and
/// all of them always have the same number of rows.
struct AssetTable {
    explicit AssetTable(AssetSource source);
    AssetTable(const AssetTable&) = delete;
    AssetTable& operator=(const AssetTable&) = delete;
    ~AssetTable();

    AssetSource source;
    /// N x 1024: one encoding per asset.
    RowMatrix features;
    /// N x 16: per asset the 4x4 affine matrix into the space its encoding was computed in, row by row.
    RowMatrix normalisations;
    /// N x 16, the same layout: a rotation applied after the normalisation.
    RowMatrix orientations;
    /// Relative paths of the thumbnails.
    std::vector<std::string> images;
    /// Relative paths of the volume files: the storage key's name for the remote table, the library path for the local.
    std::vector<std::string> meshes;
    std::vector<TagSet> tags;
    std::unique_ptr<FeatureTree> tree;

    Eigen::Index rows() const { return features.rows(); }
    /// Replaces the tree by one over the features. Throws `std::runtime_error` for features that are not 1024 wide.
    void buildTree();
    /// Empties every row and drops the tree.
    void clear();
};

/// One asset of a table as the rest of the program sees it: a search result or an entry of the default listing.
struct FoundAsset {
    std::string meshPath;
    std::string imagePath;
    /// Left for the panel that shows the results.
    int32_t reserved = 0;
    /// Where the asset is placed in the scene.
    morvane::Pose pose;
    TagSet tags;
    AssetSource source = AssetSource::Remote;
};

/// The record of row `row`, with the identity pose.
FoundAsset makeFoundAsset(const AssetTable& table, Eigen::Index row);

/// Every line of the file, without its line end (LF or CR LF); no header, quoting or trimming. Throws
/// `std::runtime_error` for a file that cannot be read or that holds a NUL byte.
void readLines(const morvane::Path& path, std::vector<std::string>& lines);
/// One tag set per line: the line split at commas, each piece cut to its ASCII letters and digits and lower-cased.
void readTagSets(const morvane::Path& path, std::vector<TagSet>& tagSets);
/// The tags of one such line.
TagSet parseTagLine(std::string_view line);

} // namespace zq::shape_search
