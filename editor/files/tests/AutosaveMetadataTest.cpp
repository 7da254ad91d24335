/*
 * Checks which original document a new autosave is filed under: the titled path, the untitled time
 * or, when the document being saved is itself an autosave, the origin that its own metadata
 * already carries. The first test walks a table of ids and expected metadata; the second covers
 * the ids that give no metadata.
 */
#include "editor/files/DocumentFiles.h"
#include "tests/support/ExpectAssertion.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

using Origin = AutosaveMetadata::OriginalDocumentType;
using Kind = EditorDocumentId::Type;

TEST(AutosaveMetadata, NamesTheDocumentThatTheFirstAutosaveCameFrom) {
    constexpr int64_t kNow = 1'800'000'000;
    const Path dragon = Path::external("/home/artist/Dragon.zelt");
    const AutosaveMetadata ofTitled{.saveTime = 5, .type = Origin::Titled, .titledPath = dragon};
    const AutosaveMetadata ofUntitled{.saveTime = 5, .type = Origin::Untitled, .untitledTime = 1'700'000'000};

    // In the autosave rows the old saveTime of 5 must give way to kNow, and the path under /tmp
    // must not replace the dragon's.
    const struct {
        EditorDocumentId id;
        AutosaveMetadata expected;
    } cases[] = {
        {{.type = Kind::Titled, .titledPath = dragon},
         {.saveTime = kNow, .type = Origin::Titled, .titledPath = dragon}},
        {{.type = Kind::Untitled, .untitledTime = 1'700'000'000},
         {.saveTime = kNow, .type = Origin::Untitled, .untitledTime = 1'700'000'000}},
        {{.type = Kind::Autosave,
          .titledPath = Path::external("/tmp/asave-1 Dragon.zelt"),
          .autosaveMetadata = ofTitled},
         {.saveTime = kNow, .type = Origin::Titled, .titledPath = dragon}},
        {{.type = Kind::Autosave, .autosaveMetadata = ofUntitled},
         {.saveTime = kNow, .type = Origin::Untitled, .untitledTime = 1'700'000'000}},
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(makeAutosaveMetadata(id, kNow), expected) << enumName(id.type);
}

TEST(AutosaveMetadata, IsEmptyWithoutADocumentOrAnOrigin) {
    EXPECT_EQ(makeAutosaveMetadata({.type = Kind::Autosave}, 1), std::nullopt);
    // Set up after the call above, so it covers the None id alone.
    morvane::test::ExpectAssertion unexpected("Unexpected: trying to autosave type", 1);
    EXPECT_EQ(makeAutosaveMetadata({.type = Kind::None}, 1), std::nullopt);
}

} // namespace
} // namespace zq
