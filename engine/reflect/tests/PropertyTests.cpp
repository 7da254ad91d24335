/*
 * Takes properties through start, change, save and exit against real files in a temporary folder,
 * and checks what is left in memory, on disk and in the log. Properties are registered globally,
 * so resetToDefaults() between stop() and start() plays the part of a new process, and values seen
 * after that come from the files. Many tests put a damaged file in place first, then ask functions
 * such as unreadablePropertyFile() what the start made of it. Such a file has to be written after
 * stop(), which may save, and before start(), which loads.
 */
#include "engine/core/File.h"
#include "engine/core/PendingFile.h"
#include "engine/core/async/PolledExecutor.h"
#include "engine/platform/FileOperationHook.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/reflect/PropsStore.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/reflect/SpdlogSettings.h"
#include "engine/reflect/testing/DefaultSettings.h"
#include "engine/reflect/tests/Samples.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

#include <gmock/gmock.h>
#include <yaml-cpp/yaml.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>

namespace morvane::test {
namespace {

using platform::FileOperation;
using platform::FileOperationHook;
using testing::HasSubstr;

/// Far above what a start takes on the busiest machine: one that takes this long is waiting.
constexpr std::chrono::seconds kStartBound{60};

// The paths build on m_folder, so it has to be declared before them. The two properties register
// as the fixture is built, and so are known by the time a test calls start().
class Properties : public testing::Test {
protected:
    // stop() can still save, so the reset has to follow it; the other way round, defaults would go
    // to the file. The reset also keeps the values of one test from the next.
    void TearDown() override {
        stop();
        resetToDefaults({PropertyKind::Config, PropertyKind::User});
    }

    void start() { initProps(m_config, m_userConfig, m_file); }

    // A save already under way ends first; finishProps() then writes what is still unsaved, so a
    // change survives even when no frame ran after it.
    void stop() {
        m_executor.drain();
        finishProps();
    }

    void restart() {
        stop();
        resetToDefaults({PropertyKind::Config, PropertyKind::User});
        start();
    }

    /// True when the frame started a save.
    bool runFrame() {
        // A save left over from an earlier saveChangedProps() call also makes this true, and then
        // it is that one which drain() completes.
        saveChangedProps(m_executor);
        return m_executor.drain();
    }

    const Path m_folder = Path::createTempDirectory("props").value();
    const Path m_config = m_folder / "base.config";
    const Path m_userConfig = m_folder / "me.config";
    const Path m_file = m_folder / "preferences/app.props";
    PolledExecutor m_executor;
    UserProperty<float> m_size{"test.size", 1.0f};
    UserProperty<std::vector<std::string>> m_names{"test.names", {}};
};

TEST_F(Properties, OnlyARealChangeNotifiesAndSaves) {
    start();
    std::vector<float> seen;
    const ScopedSubscription subscription{m_size.subscribe([&](float size) { seen.push_back(size); })};

    // Setting the value it already has does nothing. A new default moves a property that still
    // stands at its default, so 2 is notified, yet there is nothing to save. The int 3 is not a
    // float, so setFromAny() throws and leaves the value alone.
    m_size.set(1);
    m_size.setDefault(2);
    EXPECT_THROW(m_size.setFromAny(3), std::bad_any_cast);
    EXPECT_FALSE(runFrame());

    // A change by name through the store notifies and saves like set(). The second frame finds
    // nothing new.
    propsStore(PropertyKind::User)->setByName("test.size", 4.0f);
    EXPECT_TRUE(runFrame());
    EXPECT_FALSE(runFrame());

    // The edit and its notifyEdited() together give one notification and one save.
    m_size.editInPlace() = 5;
    m_size.notifyEdited();
    EXPECT_TRUE(runFrame());
    EXPECT_THAT(seen, testing::ElementsAre(2, 4, 5));
    EXPECT_EQ(m_size.defaultValue(), 2);

    // An unordered value equals nothing, not even itself.
    seen.clear();
    for (int time = 0; time < 2; ++time) {
        m_size.set(std::numeric_limits<float>::quiet_NaN());
        EXPECT_TRUE(runFrame());
    }
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Properties, ALaterDeclarationOfAKeyTakesItsPlaceInItsRegistryAlone) {
    const auto registered = [](PropertyKind kind, std::string_view key) -> const BaseProperty* {
        const PropertyMap& registry = propertyRegistry(kind);
        const auto entry = registry.find(key);
        return entry == registry.end() ? nullptr : entry->second;
    };
    // Held by pointer so that it can end before the later one does, against the order of scopes.
    auto earlier = std::make_unique<UserProperty<int>>("test.twice", 1);
    {
        UserProperty<int> later{"test.twice", 2};
        ConfigProperty<int> configured{"test.twice", 3};
        EXPECT_EQ(registered(PropertyKind::User, "test.twice"), &later);
        EXPECT_EQ(registered(PropertyKind::Config, "test.twice"), &configured);
        // The earlier one goes on working for whoever holds it, apart from the registry.
        earlier->set(5);
        EXPECT_EQ(earlier->get(), 5);
        EXPECT_EQ(later.get(), 2);
        EXPECT_EQ(configured.get(), 3);
        EXPECT_EQ(std::any_cast<int>(later.getDefaultAsAny()), 2);
        // Its end leaves the later one where it is.
        earlier.reset();
        EXPECT_EQ(registered(PropertyKind::User, "test.twice"), &later);
    }
    // Each of the two removed its own entry as its scope ended, and the earlier property does not
    // come back in their place.
    EXPECT_EQ(registered(PropertyKind::User, "test.twice"), nullptr);
    EXPECT_EQ(registered(PropertyKind::Config, "test.twice"), nullptr);
}

TEST_F(Properties, UserSettingsSurviveARestartAndConfigurationDoesNot) {
    start();
    // A file name on this system may hold any byte but the slash.
    m_names.set({"a", "b: c", "/home/me/café \r", "/home/me/caf\xe9", "[1] mod\xe8le"});
    settings::windowSize.set({800, 600});
    settings::fullscreen.set(true);
    restart();
    // These names would suffer as plain YAML text: one has a colon and a space, one ends in a
    // carriage return, one starts with a bracket, and the lone bytes \xe9 and \xe8 are not valid
    // UTF-8. They must come back byte for byte.
    EXPECT_THAT(m_names.get(),
                testing::ElementsAre("a", "b: c", "/home/me/café \r", "/home/me/caf\xe9", "[1] mod\xe8le"));
    EXPECT_EQ(settings::windowSize.get(), Vec2i(800, 600));
    // Set to true before the restart, but configuration is not written to the user file, so its
    // default returns.
    EXPECT_FALSE(settings::fullscreen.get());
    EXPECT_FALSE(runFrame()) << "loading is no change";

    std::vector<std::string> keys;
    for (const auto& entry : YAML::Load(m_file.readAll().value()))
        keys.push_back(entry.first.Scalar());
    EXPECT_THAT(m_file.readAll().value(), testing::StartsWith("_version: 1021\n"));
    // Every registered user property is written, changed or not, after the two header keys
    // _version and _count. The sort check below therefore skips two keys.
    ASSERT_EQ(keys.size(), 2 + propertyRegistry(PropertyKind::User).size());
    EXPECT_EQ(keys[1], "_count");
    EXPECT_TRUE(std::is_sorted(keys.begin() + 2, keys.end()));
}

TEST_F(Properties, AKillAtAnyPointOfASaveLeavesTheOldFileOrTheNew) {
    start();
    m_size.set(2);
    int operations = 0;
    {
        // Returning a number above zero lets the operation go ahead, so this run saves normally
        // and just counts the steps.
        const FileOperationHook count([&](FileOperation, std::string_view) { return ++operations; });
        runFrame();
    }
    ASSERT_GE(operations, 4);

    // The steps are numbered from 0 to operations - 1, so the last round reaches no fatal step:
    // the child dies after a finished save, and the new value 3 is then required. In the rounds
    // before it either value will do.
    for (int fatal = 0; fatal <= operations; ++fatal) {
        const auto saveAndDie = [&] {
            int operation = 0;
            // Steps before the fatal one pass. At the fatal one the left side is false, so raise()
            // runs and the process ends before that step is carried out.
            const FileOperationHook kill(
                [&](FileOperation, std::string_view) { return operation++ != fatal || std::raise(SIGKILL); });
            m_size.set(3);
            runFrame();
            std::raise(SIGKILL);
        };
        // The statement runs in a child process, so the parent's properties never see the 3. After
        // restart() the parent holds what the child left on disk.
        EXPECT_EXIT(saveAndDie(), testing::KilledBySignal(SIGKILL), "");
        restart();
        if (fatal == operations)
            EXPECT_EQ(m_size.get(), 3);
        else
            EXPECT_THAT(m_size.get(), testing::AnyOf(2, 3)) << fatal;
    }
}

TEST_F(Properties, OneSaveRunsAtATimeWithTheValuesOfItsFrame) {
    start();
    m_size.set(2);
    // This save takes the value 2. The set(3) comes while it is pending, so the next frame starts
    // no second save but completes this one, and the file says 2; the frame after that writes 3.
    saveChangedProps(m_executor);
    m_size.set(3);
    EXPECT_TRUE(runFrame());
    EXPECT_THAT(m_file.readAll().value(), HasSubstr("test.size: 2\n"));
    EXPECT_TRUE(runFrame());
    EXPECT_THAT(m_file.readAll().value(), HasSubstr("test.size: 3\n"));
}

TEST_F(Properties, ASaveThatKeepsFailingIsTriedAgainAtExit) {
    start();
    m_size.set(2);
    {
        const LogCapture log;
        // Returning false makes an operation fail: each write is refused while the rest go
        // through.
        const FileOperationHook fullDisk(
            [](FileOperation operation, std::string_view) { return operation != FileOperation::Write; });
        const auto before = std::chrono::steady_clock::now();
        runFrame();
        // Five retries, each waiting 100 ms longer than the last, add up to 1500 ms.
        EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100 + 200 + 300 + 400 + 500));
        EXPECT_EQ(log.count("Failed to write props file.  Trying again"), 5);
        // Once the retries are used up, later frames do not try again by themselves.
        EXPECT_FALSE(runFrame());
    }
    // The hook went with its scope, so the save made by stop() succeeds and the start reads 2.
    restart();
    EXPECT_EQ(m_size.get(), 2);
}

TEST_F(Properties, AWriteThatFailsThriceIsWrittenByTheFourthAttempt) {
    start();
    m_size.set(2);
    const LogCapture log;
    int writes = 0;
    // Other operations pass without being counted. Writes one to three give 1, 2 and 3, none above
    // 3, and are refused; the fourth gives 4 and passes. The log numbers the failed attempts from
    // 0.
    const FileOperationHook flakyDisk(
        [&](FileOperation operation, std::string_view) { return operation != FileOperation::Write || ++writes > 3; });
    runFrame();
    EXPECT_EQ(log.count("Failed to write props file.  Trying again"), 3);
    for (const int attempt : {0, 1, 2})
        EXPECT_TRUE(log.contains(fmt::format("Failed to write props file.  Trying again: {}", attempt)));
    EXPECT_THAT(m_file.readAll().value(), HasSubstr("test.size: 2\n"));
}

TEST_F(Properties, BadEntriesAreSkippedAndLaterFilesOverride) {
    ASSERT_TRUE(
        replaceFile(m_config, "debug.logLevel: Verbose\nfeature.HandTracking: true\ndebug.spdlog.global: warn"));
    ASSERT_TRUE(replaceFile(m_userConfig, "debug.logLevel: LOG_Debug\ndebug.spdlog.global: loud"));
    ASSERT_TRUE(replaceFile(m_file, "feature.ExportLOD: true\napp.vr: {a: 1}\ntest.names: [a, [b]]\ntest.size: 7"));
    const LogCapture log;
    start();
    // The user configuration is loaded after the base one, so its Debug replaces Verbose.
    EXPECT_EQ(settings::logLevel.get(), LogLevel::Debug);
    // "loud" is no level, so the entry is skipped and "warn" from the base file stays.
    EXPECT_EQ(enumName(settings::spdlogGlobalLevel.get()), "warn");
    EXPECT_TRUE(feature::handTracking.get());
    // The flag belongs to configuration, so in the user file its name is invalid and the value is
    // ignored.
    EXPECT_FALSE(feature::exportLOD.get());
    // One element is itself a list, which spoils the whole entry: not even "a" is taken. The
    // test.size entry after it is still read.
    EXPECT_TRUE(m_names.get().empty());
    EXPECT_EQ(m_size.get(), 7);
    EXPECT_TRUE(log.contains("Invalid prop name: feature.ExportLOD"));
    EXPECT_TRUE(log.contains("Invalid prop value: app.vr"));

    propsStore(PropertyKind::Config)->setByName("test.absent", std::any(2.f));
    EXPECT_TRUE(log.contains(
        "[W]: Unknown prop name: test.absent.  All props must be registered with props declarations before use."));
}

TEST_F(Properties, ALegacyFileIsReadAndRewrittenAsYaml) {
    Bytes legacy;
    legacy.put(0x0BADBEEF, 1008).string("PropsValues").entry("test.size").put(2.5f).entry("app.vr").put(false).end();
    ASSERT_TRUE(replaceFile(m_file, legacy.text()));
    start();
    EXPECT_FALSE(settings::vr.get());
    // Nothing was set, yet the first frame saves: loading a legacy file calls for a rewrite,
    // unlike loading a current one.
    EXPECT_TRUE(runFrame());
    EXPECT_THAT(m_file.readAll().value(), HasSubstr("test.size: 2.5\n"));
}

TEST_F(Properties, ADamagedFileIsReportedAndChangesNothing) {
    // Builds a legacy file up to the point where the value of test.size is due; each case then
    // appends its own value.
    const auto legacy = [](int version) {
        return Bytes().put(0x0BADBEEF, version).string("PropsValues").entry("test.size");
    };
    // Only a file with the legacy header and a known version is read as one; any other is read as YAML.
    const std::pair<std::string, bool> cases[] = {{"test.size: 2\n][", false},
                                                  {"- 1", false},
                                                  {"_version: 1022\ntest.size: 2", false},
                                                  {legacy(999).put(2.f).text(), false},
                                                  {legacy(1022).put(2.f).text(), false},
                                                  {legacy(1021).put('x').text(), true}};
    // The last case alone has the legacy header with a known version. It stores a char where a
    // float belongs, so the legacy reader fails and adds its own log line to the two that every
    // case gives.
    for (const auto& [text, damagedLegacy] : cases) {
        // The last run writes its own file at exit, so the damaged one is put there after it.
        stop();
        resetToDefaults({PropertyKind::Config, PropertyKind::User});
        ASSERT_TRUE(replaceFile(m_file, text));
        const ExpectAssertion expected("Failed to load props file", 1);
        const LogCapture log;
        start();
        // The default stands even in the first case, where a good "test.size: 2" comes before the
        // broken line: a file that cannot be loaded is not used in part.
        EXPECT_EQ(m_size.get(), 1);
        EXPECT_EQ(log.count("[S]: Failed to load legacy props values"), damagedLegacy ? 1 : 0) << text;
        EXPECT_EQ(log.count("[S]: Invalid props file."), 1) << text;
        EXPECT_EQ(log.count("[S]: Failed to load props file."), 1) << text;
    }
}

TEST_F(Properties, AnUnreadableFileIsKeptAsideOnceAndANewOneWrittenBesideIt) {
    const std::string damaged = "test.size: 2\n][";
    ASSERT_TRUE(replaceFile(m_file, damaged));
    {
        const ExpectAssertion expected("Failed to load props file", 1);
        // Nothing was started before, so the stop() inside restart() must leave the damaged file
        // where it is for the start to find.
        restart();
    }
    const Path aside = m_folder / "preferences/app unreadable.props";
    EXPECT_EQ(unreadablePropertyFile(), aside);
    EXPECT_EQ(aside.readAll(), damaged);
    // The change is saved under the usual name at exit, and the copy kept aside is not touched.
    m_size.set(3);
    stop();
    EXPECT_EQ(aside.readAll(), damaged);
    EXPECT_THAT(m_file.readAll().value(), HasSubstr("test.size: 3\n"));

    // A second damaged file goes beside the first, which stays as it was; a good one moves nothing.
    ASSERT_TRUE(replaceFile(m_file, damaged + "again"));
    {
        const ExpectAssertion expected("Failed to load props file", 1);
        start();
    }
    // The plain name is taken by the first damaged file, so the second gets a number.
    EXPECT_EQ(unreadablePropertyFile(), m_folder / "preferences/app unreadable 000.props");
    EXPECT_EQ(aside.readAll(), damaged);
    restart();
    // The answer concerns the latest start, although both files kept aside are still in the
    // folder.
    EXPECT_EQ(unreadablePropertyFile(), std::nullopt);
}

TEST_F(Properties, AValueThatItsSettingCannotTakeKeepsTheDefaultAndTheFileAside) {
    // The function decides which values are accepted. NaN compares false with 0, so ".nan" is
    // refused just like -1 and 0.
    UserProperty<float> positive{"test.positive", 1.0f, [](const float& value) { return value > 0; }};
    for (const char* value : {"-1", ".nan", "0"}) {
        stop();
        resetToDefaults({PropertyKind::User});
        const std::string text = fmt::format("_version: 1021\ntest.positive: {}\ntest.size: 2\n", value);
        ASSERT_TRUE(replaceFile(m_file, text));
        start();
        EXPECT_EQ(positive.get(), 1.0f) << value;
        // One refused value does not cost the others theirs.
        EXPECT_EQ(m_size.get(), 2.0f) << value;
        // The file parses, but it is set aside all the same, so that the refused value is not lost
        // when the next save writes the default over it.
        ASSERT_TRUE(unreadablePropertyFile()) << value;
        EXPECT_EQ(unreadablePropertyFile()->readAll(), text);
        EXPECT_TRUE(propertyFileWasPartlyUsed());
    }
    // A value that it can take is taken, and the file stays.
    stop();
    resetToDefaults({PropertyKind::User});
    ASSERT_TRUE(replaceFile(m_file, "_version: 1021\ntest.positive: 3\n"));
    start();
    EXPECT_EQ(positive.get(), 3.0f);
    EXPECT_EQ(unreadablePropertyFile(), std::nullopt);
}

TEST_F(Properties, AFileCutShortAtAnyLineIsKeptAsideAndWhatItHoldsIsUsed) {
    start();
    m_size.set(2);
    m_names.set({"/home/someone/a.zelt", "/home/someone/b.zelt", "/home/someone/c.zelt"});
    stop();
    const std::string whole = m_file.readAll().value();
    ASSERT_TRUE(whole.starts_with("_version: 1021\n_count: ")) << whole;
    // Every line after the count, up to the last.
    for (size_t end = whole.find('\n', whole.find('\n') + 1); end + 1 < whole.size(); end = whole.find('\n', end + 1)) {
        // The newline at `end` is kept, so a cut consists of whole lines. The first cut holds just
        // the version and the count, and the last lacks one line of the whole.
        const std::string cut = whole.substr(0, end + 1);
        SCOPED_TRACE(cut);
        resetToDefaults({PropertyKind::User});
        ASSERT_TRUE(replaceFile(m_file, cut));
        // A cut inside a value that spans lines may leave broken YAML. The test asks yaml-cpp
        // itself, because the assertion is expected just for those cuts.
        bool parses = true;
        try {
            YAML::Load(cut);
        } catch (const YAML::Exception&) {
            parses = false;
        }
        {
            // Optional, because the expectation may exist only when the text does not parse, and
            // must last until start() returns.
            std::optional<ExpectAssertion> unreadable;
            if (!parses) unreadable.emplace("Failed to load props file", 1);
            start();
        }
        // Cuts that still parse are set aside too, since fewer settings are there than the count
        // at the top announces.
        ASSERT_TRUE(unreadablePropertyFile());
        EXPECT_EQ(unreadablePropertyFile()->readAll(), cut);
        if (parses && cut.find("test.size: 2\n") != std::string::npos) EXPECT_EQ(m_size.get(), 2);
        stop();
    }
    // Whole, it is taken as it is.
    resetToDefaults({PropertyKind::User});
    ASSERT_TRUE(replaceFile(m_file, whole));
    start();
    EXPECT_EQ(unreadablePropertyFile(), std::nullopt);
    EXPECT_EQ(m_names.get().size(), 3u);
}

TEST_F(Properties, AnOlderFileWithoutItsCountIsKnownCutShortWithinALineAndItsHalfValueUnused) {
    start();
    m_size.set(2.5f);
    m_names.set({"/home/someone/a.zelt"});
    stop();
    std::string whole = m_file.readAll().value();
    const size_t count = whole.find("_count: ");
    ASSERT_NE(count, std::string::npos);
    // Removes the line with its newline: for "_count: 12\n" starting at p, the newline is at p +
    // 10 and 11 characters go.
    whole.erase(count, whole.find('\n', count) + 1 - count);
    // Within the last line that it holds of the size: "test.size: 2.5" read as far as "test.size: 2".
    const std::string cut = whole.substr(0, whole.find("test.size: 2.5") + std::string_view("test.size: 2").size());
    ASSERT_TRUE(replaceFile(m_file, cut));
    resetToDefaults({PropertyKind::User});
    start();
    // The remaining "2" is a valid number, so it would pass for the real 2.5 if it were used. The
    // default stays instead. Keys are sorted, so test.names comes before the cut and is whole, and
    // its one name is loaded.
    EXPECT_EQ(m_size.get(), 1.0f);
    EXPECT_EQ(m_names.get().size(), 1u);
    ASSERT_TRUE(unreadablePropertyFile());
    EXPECT_EQ(unreadablePropertyFile()->readAll(), cut);
    EXPECT_TRUE(propertyFileWasPartlyUsed());
    EXPECT_FALSE(propertyFileOnlyRepeated());
    stop();

    // Whole, it is taken as it is.
    ASSERT_TRUE(replaceFile(m_file, whole));
    resetToDefaults({PropertyKind::User});
    start();
    EXPECT_EQ(unreadablePropertyFile(), std::nullopt);
    EXPECT_EQ(m_size.get(), 2.5f);
}

TEST_F(Properties, ASettingGivenTwiceTakesItsLaterValueAndIsToldAsSuch) {
    start();
    m_size.set(2);
    stop();
    const std::string whole = m_file.readAll().value();
    // The first text has one entry more than its count says, the second has no count at all. Both
    // must be told as a repetition, not as a file cut short.
    for (const std::string& text :
         {whole + "test.size: 3\n", std::string("_version: 1021\ntest.size: 2\ntest.size: 3\n")}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(replaceFile(m_file, text));
        resetToDefaults({PropertyKind::User});
        const LogCapture log;
        start();
        EXPECT_EQ(m_size.get(), 3.0f);
        EXPECT_FALSE(log.contains("cut short"));
        ASSERT_TRUE(unreadablePropertyFile());
        // Although the later value is used, the file is set aside with both, so the earlier one
        // can still be found.
        EXPECT_EQ(unreadablePropertyFile()->readAll(), text);
        EXPECT_TRUE(propertyFileOnlyRepeated());
        stop();
    }
}

TEST_F(Properties, AVersionOrCountGivenTwiceIsToldAsSuchAndEverySettingIsUsed) {
    start();
    m_size.set(2);
    stop();
    const std::string whole = m_file.readAll().value();
    // Takes the count line with its newline; the length is the position after the newline less the
    // start of the line.
    const std::string count =
        whole.substr(whole.find("_count: "), whole.find('\n', whole.find("_count: ")) + 1 - whole.find("_count: "));
    // The third text repeats the count with 999, far more than the file holds, and still must not
    // be taken for one cut short. The last has no count and repeats its version.
    for (const std::string& text : {whole + "_version: 1021\n", whole + count, whole + "_count: 999\n",
                                    std::string("_version: 1021\n_version: 1021\ntest.size: 2\n")}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(replaceFile(m_file, text));
        resetToDefaults({PropertyKind::User});
        const LogCapture log;
        start();
        EXPECT_EQ(m_size.get(), 2.0f);
        EXPECT_FALSE(log.contains("cut short"));
        ASSERT_TRUE(unreadablePropertyFile());
        EXPECT_EQ(unreadablePropertyFile()->readAll(), text);
        // A repeated header line is told apart by this first answer; the second holds for repeated
        // settings as well.
        EXPECT_TRUE(propertyFileRepeatedItsHeader());
        EXPECT_TRUE(propertyFileOnlyRepeated());
        stop();
    }
}

TEST_F(Properties, WhatStandsWhereTheFileBelongsIsToldLeftAsItIsAndStartsNoWait) {
    using enum UnkeptPropertyFile::Reason;
    const Path preferences = m_file.parent();
    // Opening a pipe to read normally blocks until someone opens it to write, so a start that
    // simply opened the file would hang here.
    const auto pipe = [&] { return ::mkfifo(m_file.toString().c_str(), 0600) == 0; };
    const auto selfLink = [&] {
        std::filesystem::create_symlink(m_file.toString(), m_file.toString());
        return true;
    };
    // The opened file is closed again at once; what counts is that a plain file now bears the
    // folder's name.
    const auto folderIsFile = [&] { return preferences.remove() && preferences.open(OpenMode::Write) != nullptr; };
    const auto fileIsFolder = [&] { return (m_file / "inside").createDirectory(); };
    const struct {
        const char* what;
        std::function<bool()> make;
        UnkeptPropertyFile::Reason reason;
        Path path;
    } cases[] = {
        {"a pipe", pipe, NotAFile, m_file},
        {"a link to itself", selfLink, LinkLoop, m_file},
        {"a file for the folder", folderIsFile, FolderIsFile, preferences},
        {"a folder for the file", fileIsFolder, IsFolder, m_file},
    };
    for (const auto& [what, make, reason, path] : cases) {
        SCOPED_TRACE(what);
        // Clears away what the case before left, so that each case builds on an empty folder.
        preferences.remove();
        ASSERT_TRUE(preferences.createDirectory());
        ASSERT_TRUE(make());
        // lstat looks at the link itself; stat would follow the link to itself and fail. Zero
        // means that nothing is there.
        const auto inodeOf = [&] {
            struct stat status{};
            return ::lstat(path.toString().c_str(), &status) == 0 ? status.st_ino : 0;
        };
        const ino_t before = inodeOf();
        ASSERT_NE(before, 0u);
        // Started on another thread, so that the test can notice a start that never returns.
        auto starting = std::async(std::launch::async, [&] { start(); });
        // The future of std::async waits in its destructor, so failing right away would hang the
        // test as long as the start hangs.
        if (starting.wait_for(kStartBound) != std::future_status::ready) {
            // A writer at the pipe's other end lets the waiting start go, so that the test ends.
            const std::unique_ptr<File> writer = Path(m_file).open(OpenMode::Write);
            starting.wait();
            FAIL() << "the start waits for the other end of a pipe";
        }
        // Rethrows here whatever start() threw on its thread.
        starting.get();
        ASSERT_TRUE(unkeptPropertyFile());
        EXPECT_EQ(unkeptPropertyFile()->reason, reason);
        EXPECT_EQ(unkeptPropertyFile()->path.toString(), path.toString());
        EXPECT_EQ(unreadablePropertyFile(), std::nullopt) << "nothing is moved aside";
        EXPECT_EQ(m_size.get(), 1.0f);
        m_size.set(2);
        stop();
        // stop() had an unsaved 2 to write. The same inode as before shows that the save neither
        // removed nor replaced what stood there.
        EXPECT_EQ(inodeOf(), before) << "and nothing is put in its place";
        resetToDefaults({PropertyKind::User});
    }
    // With the folder gone there is no file at all, which is an ordinary first start and no reason
    // to report anything.
    preferences.remove();
    start();
    EXPECT_EQ(unkeptPropertyFile(), std::nullopt);
}

TEST_F(Properties, TheShippedConfigurationLoadsWithoutComplaint) {
    const LogCapture log(LogLevel::Warning);
    const Path shipped(PathRoot::DataDirectory, "base.config");
    // Loads into a store of its own, without start(), so no user file takes part.
    EXPECT_TRUE(PropsStore(PropertyKind::Config, shipped).load(shipped));
    EXPECT_THAT(log.lines(), testing::IsEmpty());
}

TEST(FeatureFlags, ExactlyTheRetailOnesAreOn) {
    // Fixes the number of flags, so adding or removing one means changing this line too.
    EXPECT_EQ(featureFlags().size(), 22u);
    for (const FeatureFlag& flag : featureFlags()) {
        // Compares the current values, so it relies on earlier tests in the same process having
        // reset the configuration.
        EXPECT_EQ(flag.property->get(), releaseLevelName(flag.level) == "RETAIL") << flag.name;
        // Each flag must be registered as configuration under "feature." and its name, and the
        // entry must be the same object. A missing key makes at() throw, which fails the test.
        EXPECT_EQ(propertyRegistry(PropertyKind::Config).at("feature." + std::string(flag.name)), flag.property);
    }
}

} // namespace
} // namespace morvane::test
