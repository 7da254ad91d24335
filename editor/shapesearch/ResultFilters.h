#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "editor/shapesearch/AssetTable.h"

namespace zq::shape_search {

/// The result grid shows at most this many records.
inline constexpr size_t kMostFilteredResults = 90;

/// Whether every word of `text` (the pieces between single spaces) occurs in the record's lower-cased mesh path or in
/// one of its tags. The words are taken as they are: callers lower-case the text.
bool matchesSearchText(const FoundAsset& record, std::string_view text);
/// The indices of the records that match the lower-cased text, carry every required tag and none of the excluded
/// ones, in record order, at most `kMostFilteredResults`.
std::vector<int64_t> filterFoundAssets(std::span<const FoundAsset> records, std::string_view text,
                                       std::span<const std::string> required, std::span<const std::string> excluded);
/// Exactly `count` tags of the passing records, those that split all the records nearest to half first, padded with
/// empty strings. Stop words, words of the text and the chips' own tags are never suggested.
std::vector<std::string> suggestTags(std::span<const FoundAsset> records, size_t count, std::string_view text,
                                     std::span<const std::string> required, std::span<const std::string> excluded);
std::vector<std::string> rankTagSuggestions(const std::unordered_map<std::string, int64_t>& counts, size_t total,
                                            size_t count, std::string_view text, std::span<const std::string> required,
                                            std::span<const std::string> excluded);

} // namespace zq::shape_search
