/*
 * Holds the shipped technique files to three promises: they compile without a warning, they define
 * the names that the code looks up, and the guide's examples still work. For the second, the C++
 * sources are read as plain text, and the literals found there are looked up in the set of names
 * gathered from the shader folder. A name that is put together at run time goes unchecked.
 */
#include <regex>
#include <set>

#include "engine/core/async/ParallelFor.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/shader/preprocessor/Preprocessor.h"
#include "engine/shader/testing/TechniqueCheck.h"
#include "engine/shader/tests/TechniqueText.h"

namespace morvane::test {
namespace {

using ShippedTechniques = TechniqueTextTest;

const Path& sourceFolder() {
    static const Path folder = Path::external(SOURCE_FOLDER);
    return folder;
}

/// The literals that are passed to a lookup, or stand in a constant called `k...Technique` or `k...Techniques`.
std::set<std::string> techniquesNamedIn(const std::string& code) {
    // Group 1 takes the literal that opens a lookup's arguments, group 2 a constant's initialiser
    // up to the first semicolon. A match leaves the other group empty, so joining the two below
    // gives the one that was found.
    static const std::regex naming(
        R"((?:(?:get|load|_find)(?:Shader|Compute)?(?:Program|ProgramWithBranches|Technique)\(\s*("\w+"))"
        R"(|\bk\w*Techniques?(?:\[\w*\])?\s*[={]([^;]*);))");
    static const std::regex literal(R"re("(\w+)")re");
    std::set<std::string> names;
    // Both forms contain one of these words, so this shortcut loses no name.
    if (code.find("Technique") == code.npos && code.find("Program") == code.npos) return names;
    for (std::sregex_iterator use(code.begin(), code.end(), naming), end; use != end; ++use) {
        const std::string literals = use->str(1) + use->str(2);
        for (std::sregex_iterator name(literals.begin(), literals.end(), literal); name != end; ++name)
            names.insert(name->str(1));
    }
    return names;
}

std::vector<Path> programSources() {
    const std::string globs[] = {"*.cpp", "*.h"};
    std::vector<Path> sources;
    for (const char* layer : {"engine", "sculpt", "ui", "editor", "apps"}) {
        for (const Path& file : (sourceFolder() / layer).getFiles(globs, true)) {
            // Only the part below the source folder is tested, or a checkout inside some `tests`
            // folder would lose all its sources.
            const std::string inTree = file.relative().substr(sourceFolder().relative().size());
            if (inTree.find("/tests/") == inTree.npos && inTree.find("/testing/") == inTree.npos)
                sources.push_back(file);
        }
    }
    return sources;
}

TEST_F(ShippedTechniques, EveryPermutationCompilesToValidSpirvWithoutAWarning) {
    const std::vector<Path> files = findTechniqueFiles(slpp::shippedShaderFolder());
    ASSERT_FALSE(files.empty());
    const LogCapture faults(LogLevel::Warning);
    const RealtimePoolScope pool;
    parallelFor(files, files.size(),
                [](const Path& file) { EXPECT_FALSE(checkTechniqueFile(file).empty()) << file.toString(); });
    for (const std::string& fault : faults.lines())
        ADD_FAILURE() << fault;
}

TEST_F(ShippedTechniques, EveryTechniqueThatTheCodeNamesIsDefinedOnce) {
    // The search is tried first: B follows a line break, C and D stand in a table, and E, passed
    // to `log`, must stay out.
    ASSERT_THAT(techniquesNamedIn(R"(r.loadShaderTechnique("A", f); r.getComputeProgram(
                                     "B"); constexpr Row kBlurTechniques[] = {{"C", 1}, {"D", 2}}; log("E");)"),
                testing::ElementsAre("A", "B", "C", "D"));

    // One set serves all files, so a name shared by two files fails too.
    std::set<std::string> defined;
    for (const Path& path : findTechniqueFiles(slpp::shippedShaderFolder())) {
        const auto file = loadProgramFile(path, softwareDriverDefines());
        ASSERT_TRUE(file) << logText();
        for (const auto& program : file->programs)
            EXPECT_TRUE(defined.insert(program.name).second) << program.name << " is defined twice";
    }

    const std::vector<Path> sources = programSources();
    ASSERT_FALSE(sources.empty());
    for (const Path& source : sources) {
        for (const std::string& name : techniquesNamedIn(source.readAll().value())) {
            EXPECT_TRUE(defined.contains(name)) << source.toString() << " names the missing technique " << name;
        }
    }
}

TEST_F(ShippedTechniques, TheExamplesOfTheGuideCompile) {
    const std::string guide = (sourceFolder() / "docs/techniques.md").readAll().value();
    constexpr std::string_view kOpening = "```glsl\n";
    std::vector<size_t> permutations;
    // `begin` moves past the opening fence and the example runs to the next one. Without a closing
    // fence, `substr` stops at the end of the guide.
    for (size_t begin = 0; (begin = guide.find(kOpening, begin)) != guide.npos;) {
        begin += kOpening.size();
        permutations.push_back(
            checkTechniqueFile(write("Example.glfx", guide.substr(begin, guide.find("```", begin) - begin))).size());
    }
    // The guide must hold exactly two examples, with one and four permutations, so a new example
    // needs an entry here.
    EXPECT_THAT(permutations, testing::ElementsAre(1, 4));
    EXPECT_THAT(log.lines(), testing::IsEmpty());
}

} // namespace
} // namespace morvane::test
