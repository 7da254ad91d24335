#include "editor/shapesearch/AssetTable.h"

#include <stdexcept>

#include <nanoflann.hpp>

#include "editor/shapesearch/FeatureTree.h"

namespace zq::shape_search {

AssetTable::AssetTable(AssetSource source) : source(source) {}

AssetTable::~AssetTable() = default;

void AssetTable::buildTree() {
    tree.reset();
    tree = std::make_unique<FeatureTree>(features);
}

void AssetTable::clear() {
    tree.reset();
    features.resize(0, features.cols());
    normalisations.resize(0, normalisations.cols());
    orientations.resize(0, orientations.cols());
    images.clear();
    meshes.clear();
    tags.clear();
}

FoundAsset makeFoundAsset(const AssetTable& table, Eigen::Index row) {
    FoundAsset asset;
    const auto i = static_cast<size_t>(row);
    asset.meshPath = table.meshes[i];
    asset.imagePath = table.images[i];
    asset.tags = table.tags[i];
    asset.source = table.source;
    return asset;
}

void readLines(const morvane::Path& path, std::vector<std::string>& lines) {
    const auto text = path.readAll();
    if (!text) throw std::runtime_error("Unable to open file " + path.toString());
    if (text->find('\0') != std::string::npos)
        throw std::runtime_error("The list " + path.toString() + " holds a NUL byte: it is not text");
    lines.clear();
    std::string_view rest = *text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

TagSet parseTagLine(std::string_view line) {
    TagSet tags;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        const std::string_view piece = line.substr(start, comma == std::string_view::npos ? comma : comma - start);
        std::string tag;
        for (const char c : piece) {
            if (c >= 'A' && c <= 'Z')
                tag += char(c - 'A' + 'a');
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                tag += c;
        }
        tags.insert(std::move(tag));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return tags;
}

void readTagSets(const morvane::Path& path, std::vector<TagSet>& tagSets) {
    std::vector<std::string> lines;
    readLines(path, lines);
    tagSets.clear();
    tagSets.reserve(lines.size());
    for (const std::string& line : lines)
        tagSets.push_back(parseTagLine(line));
}

} // namespace zq::shape_search
