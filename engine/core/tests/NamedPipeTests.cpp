/*
 * Runs both ends of the pipe in one process: a NamedPipe that creates and pulls, and
 * ZqSingleInstanceClient objects that open the same name and send argument lists. Each message is
 * checked twice, by the Delivery value the sender gets and by what a later pull() hands over.
 * Captured log lines show why a call was refused. Most tests reuse one name, so a holder has to be
 * closed or destroyed before another can create it.
 */
#include "engine/core/NamedPipe.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/LogCapture.h"
#include "tests/support/ScopedVariable.h"

namespace morvane {

namespace {

using Words = std::vector<std::string>;

const Words kLate = {"late"};

} // namespace

TEST(NamedPipe, MessagesArriveWholeFromClientsThatHaveGone) {
    const test::LogCapture log;
    NamedPipe pipe("IPC_Test");
    ASSERT_TRUE(pipe.create());
    EXPECT_EQ(pipe.pull(), std::nullopt);

    // Connected before the senders and quiet until the end, so the pulls below must get past a
    // client that has nothing to say.
    ZqSingleInstanceClient silent("IPC_Test");
    ASSERT_TRUE(silent.open());
    const std::string messages[] = {std::string(10'000, 'x'), "second"};
    for (const std::string& message : messages) {
        // Each client is destroyed at the end of its pass, before the first pull, so a message has
        // to outlive its sender.
        ZqSingleInstanceClient client("IPC_Test");
        ASSERT_TRUE(client.open());
        // A span of one argument carries no separator, which is why the pulled text can be
        // compared with the message itself.
        EXPECT_EQ(client.sendArguments(std::span(&message, 1)), Delivery::Whole);
    }
    for (const std::string& message : messages)
        EXPECT_EQ(pipe.pull(), message);
    EXPECT_EQ(pipe.pull(), std::nullopt);
    EXPECT_TRUE(log.lines().empty());

    pipe.close();
    // The client still has its end open, but with the holder closed the send reports Nothing and
    // logs a warning. The check for an empty log therefore has to come before this point.
    EXPECT_EQ(silent.sendArguments(kLate), Delivery::Nothing);
    EXPECT_TRUE(log.contains("Cannot push message"));
}

TEST(NamedPipe, AMessageLongerThanThePipeTakesIsNotDeliveredAtAll) {
    NamedPipe pipe("IPC_Test");
    ASSERT_TRUE(pipe.create());
    const test::LogCapture log;
    ZqSingleInstanceClient client("IPC_Test");
    ASSERT_TRUE(client.open());
    // 64 arguments of 65,536 characters make 4,194,304 characters before separators are counted.
    const Words arguments(64, std::string(64 * 1024, 'x'));
    EXPECT_EQ(client.sendArguments(arguments), Delivery::Nothing);
    EXPECT_TRUE(log.contains("Cannot push message"));
    // The client is gone before the pull, so a partly written message would show up here if one
    // were handed over.
    client.close();
    EXPECT_EQ(pipe.pull(), std::nullopt);
}

TEST(NamedPipe, PeersThatStaySilentGiveWayAndEveryMessageArrives) {
    NamedPipe pipe("IPC_Test");
    ASSERT_TRUE(pipe.create());
    // Three times what the holder keeps, so silent clients must be let go before the senders below
    // can be served.
    const size_t silentCount = 3 * NamedPipe::kHeldClients;
    std::vector<ZqSingleInstanceClient> silent;
    for (size_t index = 0; index < silentCount; ++index)
        ASSERT_TRUE(silent.emplace_back("IPC_Test").open());

    std::set<std::string> sent;
    for (size_t index = 0; index < 2 * NamedPipe::kHeldClients; ++index) {
        ZqSingleInstanceClient client("IPC_Test");
        // The pulled form of the two arguments: for index 0, "start", the separator 0x1F and "0".
        // A set is used because the order of arrival is not part of the check.
        sent.insert(fmt::format("start\x1f{}", index));
        ASSERT_TRUE(client.open());
        ASSERT_EQ(client.sendArguments(Words{"start", std::to_string(index)}), Delivery::Whole);
    }
    std::set<std::string> arrived;
    // One pull may return nothing while messages are still on their way, so polling goes on. The
    // bound turns a lost message into a failed comparison instead of an endless loop.
    for (int poll = 0; poll < 10'000 && arrived.size() < sent.size(); ++poll)
        if (std::optional<std::string> message = pipe.pull()) arrived.insert(*message);
    EXPECT_EQ(arrived, sent);

    // Those that were let go find their end closed.
    const test::LogCapture log;
    const auto stillHeld = std::count_if(silent.begin(), silent.end(), [](ZqSingleInstanceClient& client) {
        return client.sendArguments(kLate) == Delivery::Whole;
    });
    EXPECT_LE(static_cast<size_t>(stillHeld), NamedPipe::kHeldClients);
}

TEST(NamedPipe, ThereIsOneHolderForEachPreferencesFolder) {
    const test::LogCapture log;
    NamedPipe first("IPC_Test"), second("IPC_Test");
    ASSERT_TRUE(first.create());
    EXPECT_FALSE(second.create());
    EXPECT_TRUE(log.contains("Cannot create pipe: error 98: Address already in use"));
    {
        // The data folder is part of what identifies a pipe. With another folder the same name has
        // no holder, so opening fails and creating succeeds although `first` still holds its own.
        const test::ScopedVariable data("XDG_DATA_HOME", std::getenv("TMPDIR"));
        EXPECT_FALSE(ZqSingleInstanceClient("IPC_Test").open());
        EXPECT_TRUE(NamedPipe("IPC_Test").create());
    }
    // Closing frees the name, and the object whose create() failed earlier can then take it.
    first.close();
    EXPECT_TRUE(second.create());
}

TEST(NamedPipe, AClientSaysWhatItOpensAndSendsAndRefusesWhatCannotBeDelivered) {
    NamedPipe pipe("IPC_Test");
    ASSERT_TRUE(pipe.create());
    {
        const test::LogCapture log(LogLevel::Debug);
        ZqSingleInstanceClient client("IPC_Test");
        ASSERT_TRUE(client.open());
        EXPECT_EQ(client.sendArguments({}), Delivery::Nothing);
        EXPECT_EQ(client.sendArguments(Words{"program", "a word", "\"quoted\""}), Delivery::Whole);
        // The whole list is compared, so an extra or reordered line at debug level fails the test
        // too.
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{
                      "[D]: Opening named pipe IPC_Test",
                      "[W]: ZqSingleInstanceClient: Trying to send an empty message. This cannot be correct.",
                      "[D]: Sent word to Named pipe s_pipe"}));
    }
    // Spaces and quotes arrive unchanged. The literal is split after the first separator because
    // the "a" that follows is a hexadecimal digit and would be read as part of the escape.
    EXPECT_EQ(pipe.pull(),
              "program\x1f"
              "a word\x1f\"quoted\"");

    const test::LogCapture log;
    ZqSingleInstanceClient unopened("IPC_Test");
    EXPECT_EQ(unopened.sendArguments(Words{"program"}), Delivery::Nothing);
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{"[W]: ZqSingleInstanceClient: Trying to write to a pipe that could not be opened."}));
    EXPECT_EQ(pipe.pull(), std::nullopt);
}

TEST(NamedPipe, ASecondCloseSaysThereIsNothingToClose) {
    NamedPipe pipe("IPC_Test");
    ASSERT_TRUE(pipe.create());
    const test::LogCapture log(LogLevel::Debug);
    pipe.close();
    pipe.close();
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"[D]: Handle IPC_Test properly closed.",
                                        "[D]: No need to close handle IPC_Test, as it is null or invalid."}));
    EXPECT_FALSE(pipe.isOpen());
    EXPECT_EQ(pipe.pull(), std::nullopt);
}

} // namespace morvane
