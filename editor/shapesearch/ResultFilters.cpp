/*
 * Narrows found assets by search text and by required and excluded tags, and proposes further tags
 * to narrow them with. Filtering and suggesting put the text in lower case once and run the
 * records through the same test, so the suggestions are counted over the records that match the
 * filter. The counts then go to a ranking step that scores the tags, sorts them and drops those of
 * no use as a suggestion.
 */
#include "editor/shapesearch/ResultFilters.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace zq::shape_search {

namespace {

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    // The cast matters because std::tolower is undefined for negative values, which a signed char
    // gives for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    return lower;
}

// The views point into the text, which must outlive them. Splitting at single spaces keeps empty
// pieces: "a  b" with two spaces gives "a", "" and "b", and an empty text gives one empty word.
std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    size_t start = 0;
    for (;;) {
        const size_t space = text.find(' ', start);
        words.push_back(text.substr(start, space == std::string_view::npos ? space : space - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return words;
}

const std::unordered_set<std::string_view>& stopWords() {
    // The views refer to string literals, so they stay valid for the whole run.
    static const std::unordered_set<std::string_view> words{"kit", "set", "part", "model", "box", "mesh", "test"};
    return words;
}

bool contains(std::span<const std::string> list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Expects text that is already in lower case. Required and excluded tags must equal a record's tag
// exactly, unlike the words of the text, which may match a part of one.
bool passes(const FoundAsset& record, std::string_view lowerText, std::span<const std::string> required,
            std::span<const std::string> excluded) {
    if (!matchesSearchText(record, lowerText)) return false;
    for (const std::string& tag : required)
        if (!record.tags.contains(tag)) return false;
    for (const std::string& tag : excluded)
        if (record.tags.contains(tag)) return false;
    return true;
}

} // namespace

bool matchesSearchText(const FoundAsset& record, std::string_view text) {
    if (text.empty()) return true;
    const std::string path = lowerCase(record.meshPath);
    for (const std::string_view word : wordsOf(text)) {
        // An empty word is found in any path, so a trailing space while typing does not change the
        // results.
        const bool found = path.find(word) != std::string::npos ||
                           std::any_of(record.tags.begin(), record.tags.end(),
                                       [&](const std::string& tag) { return tag.find(word) != std::string::npos; });
        if (!found) return false;
    }
    return true;
}

std::vector<int64_t> filterFoundAssets(std::span<const FoundAsset> records, std::string_view text,
                                       std::span<const std::string> required, std::span<const std::string> excluded) {
    const std::string lower = lowerCase(text);
    std::vector<int64_t> indices;
    // The scan ends as soon as the list is full, so later records that would pass are left out.
    for (size_t i = 0; i < records.size() && indices.size() < kMostFilteredResults; ++i)
        if (passes(records[i], lower, required, excluded)) indices.push_back(int64_t(i));
    return indices;
}

std::vector<std::string> suggestTags(std::span<const FoundAsset> records, size_t count, std::string_view text,
                                     std::span<const std::string> required, std::span<const std::string> excluded) {
    const std::string lower = lowerCase(text);
    std::unordered_map<std::string, int64_t> counts;
    // Counts over all passing records, not just the first ones that the filter's limit lets
    // through.
    for (const FoundAsset& record : records)
        if (passes(record, lower, required, excluded))
            for (const std::string& tag : record.tags)
                ++counts[tag];
    return rankTagSuggestions(counts, records.size(), count, lower, required, excluded);
}

std::vector<std::string> rankTagSuggestions(const std::unordered_map<std::string, int64_t>& counts, size_t total,
                                            size_t count, std::string_view text, std::span<const std::string> required,
                                            std::span<const std::string> excluded) {
    const std::vector<std::string_view> words = wordsOf(text);
    std::vector<std::pair<float, std::string>> scored;
    // The score is highest for a tag on half of the records: with 100 in total, 50 carriers score
    // 1, while 10 and 90 both score about 0.6. The total is at least 1 here to avoid a division by
    // zero.
    for (const auto& [tag, carried] : counts)
        scored.emplace_back(1 - std::abs(float(carried) / float(std::max<size_t>(total, 1)) - 0.5f), tag);
    // Equal scores in name order, so that the chips do not change places from one frame to the next.
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::string> chosen;
    for (const auto& [score, tag] : scored) {
        if (chosen.size() >= count) break;
        // A word of the text rules out just the tag equal to it: "cha" still lets "chair" be
        // suggested.
        if (stopWords().contains(tag) || std::find(words.begin(), words.end(), tag) != words.end() ||
            contains(required, tag) || contains(excluded, tag))
            continue;
        chosen.push_back(tag);
    }
    // Callers can rely on count entries, even when too few tags are left.
    chosen.resize(count);
    return chosen;
}

} // namespace zq::shape_search
