#include "engine/core/Diagnostics.h"

#include <gmock/gmock.h>

#include <sys/mman.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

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

// Code that no symbol table knows, as a compiler at run time would make it: it calls `function(argument)`.
class UnnamedCode {
public:
    using Call = void (*)(void (*function)(std::string*), std::string* argument);

    UnnamedCode() {
        // sub rsp, 8; mov rax, rdi; mov rdi, rsi; call rax; add rsp, 8; ret
        constexpr unsigned char kCode[] = {0x48, 0x83, 0xEC, 0x08, 0x48, 0x89, 0xF8, 0x48, 0x89,
                                           0xF7, 0xFF, 0xD0, 0x48, 0x83, 0xC4, 0x08, 0xC3};
        m_page = ::mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_page == MAP_FAILED) return;
        std::memcpy(m_page, kCode, sizeof kCode);
        if (::mprotect(m_page, kPageSize, PROT_READ | PROT_EXEC) != 0) m_page = MAP_FAILED;
    }
    ~UnnamedCode() {
        if (m_page != MAP_FAILED) ::munmap(m_page, kPageSize);
    }

    Call call() const { return m_page == MAP_FAILED ? nullptr : reinterpret_cast<Call>(m_page); }

private:
    static constexpr size_t kPageSize = 4096;
    void* m_page = MAP_FAILED;
};

TEST(Diagnostics, AFrameWithoutASymbolIsNamedSoAndItsLookupLogged) {
    const UnnamedCode unnamed;
    ASSERT_NE(unnamed.call(), nullptr);
    const test::LogCapture log;
    std::string trace;
    unnamed.call()([](std::string* out) { *out = traceFromDepth(0); }, &trace);
    // The unwinder knows nothing of the code either, so the trace ends there rather than at `main`.
    EXPECT_THAT(trace, MatchesRegex("morvane::[^\n]*traceFromDepth[^\n]*\n.*\n<couldn't map PC to fn name>\n"));
    EXPECT_THAT(log.lines(), Contains(MatchesRegex("\\[I\\]: Failed to get symbol for address 0x[0-9a-f]+\n- .+")));
}

TEST(Diagnostics, AThreadsTraceEndsAtTheZeroReturnAddressWithoutLookingItUp) {
    const test::LogCapture log;
    std::string trace;
    std::thread([&trace] { trace = traceFromDepth(0); }).join();
    // No program entry lies on the stack of a thread of its own, so the walk goes on to the end of the stack.
    EXPECT_THAT(trace, StartsWith("morvane::"));
    EXPECT_THAT(trace, EndsWith("\n(No Symbols: PC == 0)\n"));
    EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("address 0xffffffffffffffff"))));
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

TEST(Diagnostics, TheLastErrorIsNamedOrSaidToBeNone) {
    errno = ENOENT;
    EXPECT_EQ(lastErrorMessage(), "No such file or directory");
    errno = 0;
    EXPECT_EQ(lastErrorMessage(), "No error message has been recorded");
}

// The disk figure counts every free byte of the volume, those kept back for the system too.
TEST(Diagnostics, TheMemoryLineGivesAllFreeBytesOfTheSystemVolume) {
    const auto freeBytes = [] {
        struct statvfs volume{};
        EXPECT_EQ(::statvfs("/", &volume), 0);
        return uint64_t{volume.f_bfree} * volume.f_frsize;
    };
    // Other processes write to the volume meanwhile: the figure is compared only when the volume held still around
    // it, and such a quiet moment comes within a few tries even on a busy machine.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const test::LogCapture log;
        const uint64_t before = freeBytes();
        logSystemMemoryInfo();
        const uint64_t after = freeBytes();
        ASSERT_THAT(log.lines(), ElementsAre(ContainsRegex("C: Drive space available = [0-9]+$")));
        if (before != after) continue;
        const std::string line = log.lines().front();
        EXPECT_EQ(std::strtoull(line.c_str() + line.rfind(' ') + 1, nullptr, 10), before);
        return;
    }
    ADD_FAILURE() << "The volume never held still";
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
