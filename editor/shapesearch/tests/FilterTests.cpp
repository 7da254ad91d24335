#include <gtest/gtest.h>

#include "editor/shapesearch/ResultFilters.h"

namespace zq::shape_search {
namespace {

FoundAsset record(std::string meshPath, TagSet tags) {
    FoundAsset asset;
    asset.meshPath = std::move(meshPath);
    asset.tags = std::move(tags);
    return asset;
}

TEST(ResultFilters, EveryWordMustOccurInThePathOrATag) {
    const FoundAsset oak = record("Chairs/Chair_01.obj", {"oakwood"});
    const FoundAsset plain = record("chairs/chair_02.obj", {"plastic"});
    EXPECT_TRUE(matchesSearchText(oak, "chair wood"));
    EXPECT_FALSE(matchesSearchText(plain, "chair wood"));
    EXPECT_TRUE(matchesSearchText(plain, ""));
    // Consecutive spaces make an empty word, which matches everything.
    EXPECT_TRUE(matchesSearchText(plain, "chair  plastic"));
    // The words are not lower-cased here; the callers do it.
    EXPECT_FALSE(matchesSearchText(oak, "CHAIR"));
    const std::vector<FoundAsset> records = {oak, plain};
    EXPECT_EQ(filterFoundAssets(records, "CHAIR Wood", {}, {}), (std::vector<int64_t>{0}));
}

TEST(ResultFilters, TagsAreRequiredOrExcludedAndTheGridStopsAtNinety) {
    std::vector<FoundAsset> records;
    for (int i = 0; i < 200; ++i)
        records.push_back(record(fmt::format("x/{}.obj", i), i % 2 ? TagSet{"odd", "all"} : TagSet{"all"}));
    const std::string odd[] = {"odd"};
    const std::vector<int64_t> required = filterFoundAssets(records, "", odd, {});
    ASSERT_EQ(required.size(), 90u);
    EXPECT_EQ(required.front(), 1);
    EXPECT_EQ(required.back(), 179);
    const std::vector<int64_t> excluded = filterFoundAssets(records, "", {}, odd);
    EXPECT_EQ(excluded[1], 2);
    EXPECT_EQ(filterFoundAssets(records, "", {}, {}).size(), 90u) << "the 91st passing record is left out";
}

TEST(ResultFilters, SuggestionsPreferTagsThatSplitTheResultsInHalf) {
    std::vector<FoundAsset> records;
    for (int i = 0; i < 200; ++i) {
        TagSet tags{"mesh"};
        if (i < 100) tags.insert("half");
        if (i < 150) tags.insert("most");
        if (i < 10) tags.insert("few");
        records.push_back(record(fmt::format("a/{}.obj", i), tags));
    }
    // "mesh" is on every record but a stop word; "half" scores 1, "most" 0.75, "few" 0.55.
    EXPECT_EQ(suggestTags(records, 2, "", {}, {}), (std::vector<std::string>{"half", "most"}));
    EXPECT_EQ(suggestTags(records, 8, "", {}, {}),
              (std::vector<std::string>{"half", "most", "few", "", "", "", "", ""}));
    const std::string half[] = {"half"};
    // A required tag is not suggested again, and the counts come from the passing records only: "most" is on 100 of
    // them, half of all 200, and scores 1.
    EXPECT_EQ(suggestTags(records, 2, "", half, {}), (std::vector<std::string>{"most", "few"}));
    // A word of the text is not suggested either.
    EXPECT_EQ(suggestTags(records, 1, "half", {}, {}), (std::vector<std::string>{"most"}));
    // The text is read lower-cased, for the ranking as for the filter: a word typed in capitals is no suggestion.
    EXPECT_EQ(suggestTags(records, 1, "Half", {}, {}), (std::vector<std::string>{"most"}));
}

} // namespace
} // namespace zq::shape_search
