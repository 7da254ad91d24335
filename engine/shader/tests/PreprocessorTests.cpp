/*
 * Runs short texts through the preprocessor and compares the expanded text, the list of files read
 * or the logged fault with what is expected. The fixture writes each text to Test.glfx, defines
 * GIVEN and folds white space, so most cases need not care about line layout. Includes are found
 * among further files that a test writes beforehand. Where the defines or the raw result matter, a
 * test calls preprocess itself.
 */
#include <regex>

#include "engine/core/Text.h"
#include "engine/shader/ShaderSettings.h"
#include "engine/shader/preprocessor/Preprocessor.h"
#include "engine/shader/tests/TechniqueText.h"

namespace morvane::test {
namespace {

class Preprocessor : public TechniqueTextTest {
protected:
    /// The output with each run of space as one blank.
    std::string run(std::string_view text) {
        // The parentheses in GIVEN belong to its value, so GIVEN * 2 is 6 and not 5.
        const auto result = slpp::preprocess(write("Test.glfx", text), {{"GIVEN", "(1 + 2)"}});
        // A failed run returns the log instead, so the comparison that then fails shows the cause.
        return result ? trimWhitespace(std::regex_replace(result->text, std::regex("\\s+"), " ")) : logText();
    }
};

TEST_F(Preprocessor, ExpandsMacrosAsC) {
    // Operands of ## are not expanded first: CAT(vec, N) gives vecN, while the detour over XCAT
    // gives vec4. In f(2)(9) the first call leaves 2*g, g then takes (9) from the text behind it
    // and becomes f(9), and the result is 2*9*g. A blank keeps -NEG from turning into a decrement.
    // The #slpp_ forms stay in the output as plain directives, with macros in their conditions
    // expanded.
    const std::pair<const char*, const char*> cases[] = {
        {"GIVEN GIVEN2 \"GIVEN // kept\" // gone\na/* gone\n*/b", "(1 + 2) GIVEN2 \"GIVEN // kept\" a b"},
        {"#define MAX(a, b) ((a) > (b) ? a : b)\nMAX(f(1, 2),\n MAX(x, y)) MAX",
         "((f(1, 2)) > (((x) > (y) ? x : y)) ? f(1, 2) : ((x) > (y) ? x : y)) MAX"},
        {"#define A B + A\n#define B A\nA B", "A + A B + A"},
        {"#define N 4\n#define CAT(a, b) a ## b\n#define XCAT(a, b) CAT(a, b)\nCAT(vec, N) XCAT(vec, N) CAT(, x) "
         "CAT(y,)",
         "vecN vec4 x y"},
        {"#define S(x) #x\nS(a \"b\")", R"("a \"b\"")"},
        {"#define CALL(f, ...) f(__VA_ARGS__)\nCALL(g, 1, (2, 3)) CALL(h)", "g(1, (2, 3)) h()"},
        {"#define f(a) a*g\n#define g(a) f(a)\nf(2)(9)", "2*9*g"},
        {"#define NEG -1\n#define NONE()\n-NEG i++ +NONE()+ 1e5f", "- -1 i++ + + 1e5f"},
        {"#define LONG 1 \\\n + 2\n#define X (3)\nLONG X\n#undef X\nX", "1 + 2 (3) X"},
        {"%raster_state R { CullMode = CullMode::kNone; }\r\n", "%raster_state R { CullMode = CullMode::kNone; }"},
        {"#slpp_ifdef A\n# slpp_if GIVEN\n#slpp_elif B\n#slpp_else\n#slpp_endif\n#pragma optimize(on)",
         "#ifdef A #if (1 + 2) #elif B #else #endif #pragma optimize(on)"},
        {"#if 0\n#bogus\n#if 1/0\n#else\na\n#endif\n#elif defined GIVEN\nb\n#elif 1\nc\n#else\nd\n#endif", "b"},
        {"#ifndef GIVEN\na\n#else\nb\n#endif", "b"},
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(run(input), output) << input;
}

TEST_F(Preprocessor, EvaluatesConditionsAsC) {
    // Some of these hinge on precedence or on operands that must not be evaluated: 6 & 3 ^ 1 is 2
    // ^ 1 = 3, 10 - 4 - 3 groups from the left, and the divisions by zero lie in parts that are
    // skipped.
    for (const char* truth : {"1 + 2 * 3 == 7", "GIVEN * 2 == 6", "10 - 4 - 3 == 3", "!UNKNOWN && !defined(UNKNOWN)",
                              "-1 < 0", "(1 << 4 | 3) == 0x13u", "010 == 8", "1 || 1 / 0", "(0 ? 1 % 0 : 7) / 2 == 3",
                              "~0 == -1", "2 <= 2 && 3 >= 2 && 1 != 2", "(6 & 3 ^ 1) == 3"}) {
        // The negation is tested along with the condition, so an evaluator that takes everything
        // for true would also print no.
        EXPECT_EQ(run(fmt::format("#if {0}\nyes\n#endif\n#if !({0})\nno\n#endif", truth)), "yes") << truth;
    }
}

TEST_F(Preprocessor, IncludesOnceOnlyWithThePragmaAndPrefersGeneratedFiles) {
    write("Once.inl", "#pragma once\n#include \"Once.inl\"\nonce");
    write("sub/Again.inl", "again");
    write("Hidden.inl", "beside");
    // A file of the same name lies beside the technique, and the generated one must win.
    const Path generated = slpp::generatedIncludeFolder() / "Hidden.inl";
    ASSERT_TRUE(replaceFile(generated, "generated"));

    const char* text =
        "#include \"Once.inl\"\n#include <sub/Again.inl>\n#include \"Once.inl\"\n"
        "#include \"sub/Again.inl\"\n#include \"Hidden.inl\"";
    EXPECT_EQ(run(text), "once again again generated");
    // The list names each file once, in order of first use, although Again.inl is expanded twice.
    EXPECT_THAT(slpp::preprocess(folder / "Test.glfx", {})->map.files,
                testing::ElementsAre(folder / "Test.glfx", folder / "Once.inl", folder / "sub/Again.inl", generated));
    // This file is outside the texts the fixture wrote, and left behind it would be preferred by
    // later includes of that name.
    generated.deleteFile();
}

TEST_F(Preprocessor, InterleavesLineMarkersOnRequest) {
    const SwitchedOn interleave(settings::interleaveShaderSourceLineNumbers);
    write("A.inl", "/* two\nlines */ x\n");
    EXPECT_EQ(run("a\n#include \"A.inl\"\nb\n"), "#line 1 0 a #line 2 1 x #line 3 0 b");
}

TEST_F(Preprocessor, ReportsFaultsWithFileLineAndCause) {
    write("Cycle.inl", "\n#include \"Cycle.inl\"\n#include \"Cycle.inl\"\n");
    const struct {
        const char* text;
        const char* place;
        const char* cause;
    } cases[] = {
        {"\n\n#include \"Nowhere.inl\"", "Test.glfx(3,0)", "Failed to find include: Nowhere.inl"},
        {"#include \"Cycle.inl\"", "Cycle.inl(2,0)", "Includes are nested too deeply"},
        {"#include", "Test.glfx(1,0)", "#include needs a file name"},
        {"/*\n*/\n#extension GL_x : require", "Test.glfx(3,0)", "Don't use #extension"},
        {"\n#if 1\n", "Test.glfx(2,0)", "#if without #endif"},
        {"#endif", "Test.glfx(1,0)", "#endif without #if"},
        {"#if 1\n#else\n#elif 1\n#endif", "Test.glfx(3,0)", "#elif after #else"},
        {"#if 1 +\n#endif", "Test.glfx(1,0)", "Malformed condition"},
        {"#if 1 / 0\n#endif", "Test.glfx(1,0)", "Division by zero"},
        {"#define F(a, b) a\n\nF(1)", "Test.glfx(3,0)", "Macro F takes 2 arguments, not 1"},
        {"#define F(a) a\nF(1\n", "Test.glfx(2,0)", "Unterminated call of macro F"},
        {"#define F(a,) a", "Test.glfx(1,0)", "Malformed macro parameter list"},
        {"#define A 1\n#define A  1\n#define A 2", "Test.glfx(3,0)", "Macro A is already defined differently"},
        {"a\n/* open", "Test.glfx(2,0)", "Unterminated comment"},
        {"#error no way", "Test.glfx(1,0)", "#error no way"},
        {"#version 460", "Test.glfx(1,0)", "Unknown directive #version"},
    };
    for (const auto& [text, place, cause] : cases) {
        const LogCapture faults;
        EXPECT_FALSE(slpp::preprocess(write("Test.glfx", text), {})) << text;
        // Exactly one line is allowed, so a fault must not bring others in its wake. An
        // unterminated call or comment is reported where it starts, not at the end of the file.
        EXPECT_THAT(
            faults.lines(),
            testing::ElementsAre(testing::HasSubstr(fmt::format("{}: Shader preprocessor error: {}", place, cause))));
    }
}

} // namespace
} // namespace morvane::test
