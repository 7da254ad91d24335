/*
 * Compares two layers spec by spec and field by field and puts the differences into words for a
 * test's failure message. The walk over the expected layer finds what is missing, changed or added
 * at shared paths; a second walk over the actual layer finds specs that exist there alone. Values
 * are shown by sending them through the text writer.
 */
#include "libs/usd/tests/Fixtures.h"

#include <algorithm>

#include "libs/usd/Usda.h"

namespace usd::testing {
namespace {

// Authors the value as a field of a throwaway prim, writes that layer as text and cuts out what
// follows `shown = `, which is eight characters long. The cut ends at the line break, so a value
// written over several lines shows just its first.
std::string describe(const Value& value) {
    auto layer = Layer::create();
    PrimSpec prim = layer->definePrim(ScenePath("/P"));
    prim.setField(Token("shown"), value);
    std::string text = writeUsda(*layer);
    const std::size_t at = text.find("shown = ");
    return at == std::string::npos ? "(no text form)" : text.substr(at + 8, text.find('\n', at) - at - 8);
}

/// Property order carries no meaning (composition sorts properties by name), and the reference library prints them
/// sorted, so lists of properties compare as sets.
std::vector<Token> sortedTokens(const Value& value) {
    // A value of another type counts as an empty list.
    const auto* tokens = value.get<std::vector<Token>>();
    std::vector<Token> sorted = tokens ? *tokens : std::vector<Token>{};
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace

std::string layerDifferences(const Layer& expected, const Layer& actual) {
    std::string differences;
    // Stops adding after 20 lines, so that two layers with little in common do not flood the test
    // output.
    auto note = [&](const std::string& line) {
        if (std::count(differences.begin(), differences.end(), '\n') < 20) differences += line + '\n';
    };
    std::vector<ScenePath> paths = expected.specPaths();
    // Sorted so that the same differences are reported in the same order on each run.
    std::sort(paths.begin(), paths.end());
    for (const ScenePath& path : paths) {
        if (!actual.hasSpec(path)) {
            note("missing spec " + path.text());
            continue;
        }
        if (expected.specType(path) != actual.specType(path)) note("spec type differs at " + path.text());
        for (const Field& field : expected.fields(path)) {
            const Value* other = actual.field(path, field.name);
            if (!other)
                note("missing field " + path.text() + " " + field.name.str());
            else if (field.name == fieldNames().properties && sortedTokens(*other) == sortedTokens(field.value))
                continue;
            else if (!(*other == field.value))
                note("field " + path.text() + " " + field.name.str() + ": " + describe(field.value) + " vs " +
                     describe(*other));
        }
        for (const Field& field : actual.fields(path))
            if (!expected.field(path, field.name)) note("extra field " + path.text() + " " + field.name.str());
    }
    // Paths in both layers were dealt with above, which leaves the specs that `expected` lacks.
    for (const ScenePath& path : actual.specPaths())
        if (!expected.hasSpec(path)) note("extra spec " + path.text());
    return differences;
}

} // namespace usd::testing
