/*
 * Plays both sides of the single-instance handover inside one process: a first claim yields the
 * server, a later claim sends its words and yields an exit code, and the server then takes those
 * words. Further tests cover words that do not parse, an address held by somebody who does not
 * listen, and a second server beside a living one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "apps/formwell/SingleInstance.h"
#include "engine/app/App.h"
#include "engine/core/NamedPipe.h"
#include "engine/core/Path.h"
#include "engine/core/PendingFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedVariable.h"

namespace zq {
namespace {

/// Holds the pipe's address without listening on it, as a process that hangs while it starts would: the pipe can then
/// neither be created nor opened.
class AddressSquatter {
public:
    explicit AddressSquatter(const std::string& address) : m_descriptor(::socket(AF_UNIX, SOCK_SEQPACKET, 0)) {
        sockaddr_un name{.sun_family = AF_UNIX};
        // The name starts at index 1 and leaves a zero byte in front, which on Linux puts the
        // address in the abstract namespace, with no file behind it.
        address.copy(name.sun_path + 1, address.size());
        // In an abstract address every byte within the length belongs to the name, so the length
        // must end exactly at its last character. A 5-character address gives 2 + 1 + 5 = 8.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size());
        bound = ::bind(m_descriptor, reinterpret_cast<const sockaddr*>(&name), length) == 0;
    }
    // Closing the socket also frees the abstract address, so there is no file to remove.
    ~AddressSquatter() { ::close(m_descriptor); }
    AddressSquatter(const AddressSquatter&) = delete;
    AddressSquatter& operator=(const AddressSquatter&) = delete;

    bool bound = false;

private:
    int m_descriptor;
};

class SingleInstance : public testing::Test {
protected:
    // An instance of the user's own must not take part.
    const Path home = *Path::createTempDirectory("single-instance");
    // Members are initialised in the order of declaration, so `home` must stay above the members
    // that use it.
    const test::ScopedVariable data{"XDG_DATA_HOME", home.toString()};
    /// Blanks and quotes travel as they are.
    const Path document = home / "a \"b\" c.zelt";
    const std::vector<std::string> arguments = {"formwell", "--novr", document.toString()};
};

TEST_F(SingleInstance, TheFirstStartListensAndALaterOneHandsItsWordsOverAndEnds) {
    // The parser refuses a document that does not exist, so an empty one is put in place first.
    ASSERT_TRUE(replaceFile(document, "").ok());
    auto first = claimSingleInstance(arguments);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstanceServer>>(first));
    // This returns before the server has taken anything; the words wait until takeCommandLine asks
    // for them below.
    auto later = claimSingleInstance(arguments);
    ASSERT_TRUE(std::holds_alternative<int>(later));
    EXPECT_EQ(std::get<int>(later), ExitCode::Success);

    const std::optional<CommandLine> received = std::get<0>(first)->takeCommandLine();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->vr, false);
    EXPECT_EQ(received->document, document.toString());
}

TEST_F(SingleInstance, AnOptionThatALaterStartGotWrongIsPrintedAndLoggedButAHelpRequestOnlyLogged) {
    auto first = claimSingleInstance(arguments);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstanceServer>>(first));
    SingleInstanceServer& server = *std::get<0>(first);
    const struct {
        const char* option;
        const char* logged;
        bool printed;
    } cases[] = {{"--help", "[I]: SingleInstace: CLI11: CallForHelp: ", false},
                 {"--frobnicate", "[W]: SingleInstace: CLI11: ", true}};
    for (const auto& [option, logged, printed] : cases) {
        ASSERT_TRUE(std::holds_alternative<int>(claimSingleInstance(std::vector<std::string>{"formwell", option})));
        // Capturing starts only after the later start has ended, so what is checked comes from the
        // server's side, where the words are parsed.
        const test::LogCapture log;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(server.takeCommandLine()) << option;
        // The two streams are joined because the test does not care which of them carries the
        // message.
        const std::string shown = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_TRUE(log.contains(logged)) << option;
        EXPECT_EQ(log.contains("[W]: Return code would be: "), printed) << option;
        if (printed)
            EXPECT_THAT(shown, testing::HasSubstr(option));
        else
            EXPECT_EQ(shown, "") << option;
    }
}

TEST_F(SingleInstance, APipeThatCanNeitherBeCreatedNorOpenedEndsTheStart) {
    const AddressSquatter squatter(NamedPipe(singleInstancePipeName()).path());
    ASSERT_TRUE(squatter.bound);
    const test::LogCapture log;
    auto claim = claimSingleInstance(arguments);
    ASSERT_TRUE(std::holds_alternative<int>(claim));
    EXPECT_EQ(std::get<int>(claim), ExitCode::PipeUnavailable);
    // Pins the number itself, so renumbering the constant fails here too.
    EXPECT_EQ(std::get<int>(claim), -2);
    EXPECT_TRUE(log.contains("Cannot create pipe"));
    EXPECT_TRUE(log.contains("Cannot open pipe"));
}

TEST_F(SingleInstance, AServerWhosePipeCouldNotBeCreatedSaysSoWhenAskedForACommandLine) {
    // Has to stay alive for the whole test, because it holds the pipe that the second server fails
    // to create.
    const SingleInstanceServer first;
    ASSERT_TRUE(first.isListening());
    SingleInstanceServer second;
    ASSERT_FALSE(second.isListening());
    const test::LogCapture log;
    EXPECT_FALSE(second.takeCommandLine());
    EXPECT_TRUE(log.contains("ZqSingleInstanceServer: Trying to listen to a pipe that could not be created."));
}

} // namespace
} // namespace zq
