#include "engine/core/Diagnostics.h"

#include <gmock/gmock.h>

#include "engine/core/PluginBind.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedVariable.h"

namespace morvane {

using namespace testing;

namespace {

[[gnu::noinline, clang::disable_tail_calls]] std::string traceFromDepth(int depth) {
    return depth == 0 ? captureStackTrace() : traceFromDepth(depth - 1);
}

} // namespace

// A symbol that looks mangled and is not: its frame has no name as written in source.
extern "C" [[gnu::noinline]] void _Zbroken(std::string* trace) {
    *trace = traceFromDepth(0);
}

TEST(Diagnostics, AStackTraceNamesItsFramesFromTheCallerToMain) {
    EXPECT_THAT(traceFromDepth(0), MatchesRegex("morvane::[^\n]*traceFromDepth.*TestBody.*\nmain[^\n]*\n"));
    EXPECT_THAT(traceFromDepth(100), EndsWith(" MAX STACK DEPTH REACHED."));
    std::string throughBrokenName;
    _Zbroken(&throughBrokenName);
    EXPECT_THAT(throughBrokenName, ContainsRegex("\nFailed demangle _Zbroken[^\n]*\n"));
}

TEST(Diagnostics, TheInterfaceLanguageComesFromTheEnvironment) {
    const struct {
        const char *language, *all, *lang, *expected;
    } cases[] = {{"fr_CA:en", "de_DE", "ja_JP", "fr-CA"},
                 {"", "de_DE.UTF-8@euro", "ja_JP", "de-DE"},
                 {"", "", "ja_JP.UTF-8", "ja-JP"},
                 {"", "C.UTF-8", "ja_JP", "en-US"},
                 {"", "", "", "en-US"}};
    for (const auto& [language, all, lang, expected] : cases) {
        const test::ScopedVariable variables[] = {
            {"LANGUAGE", language}, {"LC_ALL", all}, {"LC_MESSAGES", ""}, {"LANG", lang}};
        EXPECT_EQ(userPreferredUiLanguage(), expected);
    }
}

TEST(Diagnostics, MemoryIsLoggedAndTheProfilingMarkerToggles) {
    const test::LogCapture log;
    logSystemMemoryInfo();
    EXPECT_THAT(log.lines(), ElementsAre(ContainsRegex("Physical memory max = [1-9][0-9]{8,},")));

    for (const bool present : {true, false}) {
        setProfilingMarker(present);
        EXPECT_EQ(isProfilingMarkerPresent(), present);
    }
}

TEST(PluginBind, BindsExportsAndReportsWhatIsMissing) {
    const auto library = PluginBind::loadLibrary(Path::external("/lib/x86_64-linux-gnu/libm.so.6"));
    const auto cubeRoot = reinterpret_cast<double (*)(double)>(PluginBind::bindSymbol(library, "cbrt"));
    ASSERT_NE(cubeRoot, nullptr);
    EXPECT_EQ(cubeRoot(8), 2);
    EXPECT_EQ(PluginBind::bindSymbol(library, "absent", true), nullptr);

    const test::ExpectAssertion expected("Unable to load");
    EXPECT_EQ(PluginBind::bindSymbol(library, "absent"), nullptr);
    EXPECT_EQ(PluginBind::loadLibrary(Path(PathRoot::Invalid, "libm.so.6")), nullptr);
    EXPECT_EQ(PluginBind::bindSymbol(nullptr, "malloc"), nullptr);
    EXPECT_THAT(expected.messages(), ElementsAre(HasSubstr("libm.so.6' 'absent'"), HasSubstr("No such file"),
                                                 HasSubstr("engine_core_tests' 'malloc'")));
}

} // namespace morvane
