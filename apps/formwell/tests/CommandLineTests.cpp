/*
 * Runs word lists through the parser with the options that VireoApp declares, and checks which
 * alternative of the result comes back and what it holds. A wrong alternative makes std::get
 * throw, which fails the test as well.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "apps/formwell/VireoApp.h"
#include "engine/app/CommandLine.h"
#include "engine/core/Path.h"

namespace zq {
namespace {

std::variant<CommandLine, CommandLineError> parse(std::vector<std::string> words) {
    // The first word is the program's name, as in argv, so the callers pass only what follows it.
    words.insert(words.begin(), "formwell");
    return parseCommandLine(words, &VireoApp::declareOptions);
}

TEST(ShippingCommandLine, TakesTheEngineOptionsAndOneSceneToOpen) {
    const Path folder = *Path::createTempDirectory("scenes");
    const std::string scene = (folder / "Scene.zelt").toString();
    // The document has to exist to be accepted; the temporary stream creates it empty and closes
    // it within this statement.
    ASSERT_TRUE(std::ofstream(scene).good());

    const auto options = std::get<CommandLine>(parse({"--novr", scene}));
    EXPECT_EQ(options.document, scene);
    EXPECT_EQ(options.vr, false);
    EXPECT_EQ(std::get<CommandLine>(parse({})).document, std::nullopt);

    const CommandLineError help = std::get<CommandLineError>(parse({"-?"}));
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.text.find("File to open at start-up"), std::string::npos);
    EXPECT_NE(help.text.find("--disableScuplt"), std::string::npos);

    // A scene that is not there is refused in the words of whoever opened it; a wrong option is the typist's.
    const std::string gone = (folder / "Gone.zelt").toString();
    const CommandLineError missing = std::get<CommandLineError>(parse({gone}));
    EXPECT_EQ(missing.exitCode, 105);
    EXPECT_EQ(missing.forUser, gone + " does not exist, so Formwell cannot open it.");
    // Unlike "-?", "-h" does not ask for help here: it is an error with a nonzero code.
    const CommandLineError typed = std::get<CommandLineError>(parse({"-h"}));
    EXPECT_NE(typed.exitCode, 0);
    EXPECT_TRUE(typed.forUser.empty());
    EXPECT_NE(std::get<CommandLineError>(parse({scene, scene})).exitCode, 0) << "one scene at a time";
}

} // namespace
} // namespace zq
