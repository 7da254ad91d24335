/*
 * Checks the file dialogs, their messages and the opening of links at two levels. The `Dialogs`
 * tests let `ScriptedDialogs` answer in the desktop's place: answers are queued first, a dialog
 * takes the oldest one, and the recorded requests, questions and errors are compared afterwards.
 * The `DesktopDialogs` tests keep the desktop's own implementation and change `PATH`, so that it
 * finds either no program at all or a small shell script written by the test. Records pile up
 * during a test, which is why some checks read the last entry or clear the list first.
 */
#include <gmock/gmock.h>

#include <sys/stat.h>

#include "engine/core/PendingFile.h"
#include "engine/core/Text.h"
#include "engine/core/Translations.h"
#include "engine/window/dialogs/Links.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "engine/window/dialogs/SystemDialogs.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/ScopedVariable.h"

namespace zq {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Gives each test its own temporary folder and its own recorder. `dialogs` takes over from the
// desktop when it is constructed and stays in charge until the fixture is destroyed.
class Dialogs : public testing::Test {
protected:
    // Queues one chosen file as a full path in `folder`, as a dialog would return it. The file
    // need not exist.
    void willChoose(std::string_view name) { dialogs.willChoose({fmt::format("{}/{}", folder, name)}); }

    test::ScriptedDialogs dialogs;
    Path folder = Path::createTempDirectory("dialogs").value().toRawExternal();
};

TEST_F(Dialogs, SavingForcesTheExtensionAndAsksAboutTheResultingFile) {
    // A missing extension is added, a foreign one replaced and one in capitals rewritten, so all
    // four names lead to the same file.
    for (const char* name : {"a", "a.txt", "a.ZELT", "a.zelt"}) {
        willChoose(name);
        EXPECT_EQ(nativeSaveFileDialog(folder), folder / "a.zelt") << name;
    }
    // The slash at the end marks the path as a folder to start in, with no file name proposed.
    EXPECT_EQ(dialogs.requests[0].initialPath, folder.toString() + '/');
    // Nothing was written to `folder` yet, so there was nothing to ask about.
    EXPECT_TRUE(dialogs.questions.empty());

    // From here on `a.zelt` exists but the chosen `a.txt` does not. A question therefore shows
    // that the name was checked after its extension was forced.
    ASSERT_TRUE(replaceFile(folder / "a.zelt", "old"));
    for (const bool replace : {false, true}) {
        willChoose("a.txt");
        dialogs.willConfirm(replace);
        // Declining the question gives an empty path, the same result as a cancelled dialog.
        EXPECT_EQ(nativeSaveFileDialog(), replace ? folder / "a.zelt" : Path());
        EXPECT_THAT(dialogs.questions.back(), HasSubstr("a.zelt"));
    }
    // Both queues are used up by now, so this dialog counts as cancelled.
    EXPECT_TRUE(nativeSaveImageDialog().empty());
}

TEST_F(Dialogs, ExportingProposesAFreeNameAndKeepsAnExtensionOfTheFormat) {
    // Takes the plain name, so the proposal has to carry a number.
    ASSERT_TRUE(replaceFile(folder / "Robot.fbx", "old"));
    willChoose("Other.obj");
    // ".obj" is not among the formats offered, so it gives way to ".fbx".
    EXPECT_EQ(nativeExportFileDialog("Mesh", {".fbx"}, "Robot", folder), folder / "Other.fbx");
    EXPECT_THAT(dialogs.requests[0].initialPath, testing::ContainsRegex(R"(/Robot 00[01]\.fbx$)"));
    EXPECT_EQ(dialogs.requests[0].filters[0].label, "Mesh (*.fbx)");

    // The first extension is the default: "head" and "head.usdz" both become "head.usd", while the
    // listed ".usdc" and ".usda" are kept, in lower case.
    const std::vector<std::string> usd = {".usd", ".usda", ".usdc"};
    for (const auto& [typed, written] : {std::pair{"head.usdc", "head.usdc"},
                                         {"head.USDA", "head.usda"},
                                         {"head", "head.usd"},
                                         {"head.usdz", "head.usd"}}) {
        willChoose(typed);
        EXPECT_EQ(nativeExportFileDialog("Mesh", usd, "Robot", folder), folder / written) << typed;
    }
    // The last request is the one to read, since the first still belongs to the ".fbx" export
    // above.
    EXPECT_EQ(dialogs.requests.back().filters[0].label, "Mesh (*.usd, *.usda, *.usdc)");
    willChoose("bust");
    EXPECT_EQ(nativeExportFileDialog("Volume", {".vdb"}, "Robot", folder), folder / "bust.vdb");
    EXPECT_EQ(dialogs.requests.back().filters[0].label, "Volume (*.vdb)");
}

TEST_F(Dialogs, OpeningTakesOurScenesInEitherCaseAndOlderOnesAsTheyWereWritten) {
    for (const char* name : {"a.zelt", "a.ZELT", "a.sculpt"}) {
        willChoose(name);
        EXPECT_EQ(nativeOpenSceneDialog(folder / "missing"), folder / name);
    }
    // The folder given does not exist, so the dialog gets no place to start in.
    EXPECT_EQ(dialogs.requests[0].initialPath, "");
    // In the folder of the current document the dialog proposes a name there.
    willChoose("a.zelt");
    EXPECT_EQ(nativeOpenSceneDialog(folder), folder / "a.zelt");
    EXPECT_EQ(dialogs.requests.back().initialPath, (folder / "Untitled.zelt").toString());

    // The older program's scenes are read by their extension as it wrote it: in another case the file would be read
    // as a scene of ours.
    const test::ExpectAssertion refusal("Does not look like a Formwell file", 2);
    for (const char* name : {"scene.json", "a.SCULPT"}) {
        willChoose(name);
        EXPECT_TRUE(nativeOpenSceneDialog().empty()) << name;
    }
}

TEST_F(Dialogs, OpenFiltersListTheirExtensionsInLowerCase) {
    // Runs one dialog and returns the first filter it asked for. No answer is queued, so the
    // dialog is cancelled and just its request counts. If there was no request or no filter, the
    // empty `FileFilter` fails the comparison instead of reading past the end.
    const auto filterOf = [&](const auto& open) {
        dialogs.requests.clear();
        open();
        return dialogs.requests.empty() || dialogs.requests[0].filters.empty() ? FileFilter{}
                                                                               : dialogs.requests[0].filters[0];
    };
    // The labels are compared to the letter: the image filter has no space after its commas, the
    // others do. "VDB" checks the change to lower case.
    const struct {
        const char* what;
        std::function<void()> open;
        std::string label;
        std::vector<std::string> patterns;
    } cases[] = {
        {"one kind", [] { nativeOpenFileDialog({"VDB"}); }, "*.vdb", {"*.vdb"}},
        {"two kinds", [] { nativeOpenFileDialog({"png", "jpg"}); }, "*.png, *.jpg", {"*.png", "*.jpg"}},
        {"meshes",
         [] { nativeOpenMeshDialog({"fbx", "obj", "usdz"}); },
         "Mesh (*.fbx, *.obj, *.usdz)",
         {"*.fbx", "*.obj", "*.usdz"}},
        {"images", [] { nativeOpenImagesDialog(); }, "Image (*.png,*.jpg,*.jpeg)", {"*.png", "*.jpg", "*.jpeg"}},
        {"many meshes",
         [] { nativeOpenFilesDialog(meshImportFilter({"glb", "vdb"})); },
         "Mesh (*.glb, *.vdb)",
         {"*.glb", "*.vdb"}},
    };
    for (const auto& [what, open, label, patterns] : cases) {
        const FileFilter filter = filterOf(open);
        EXPECT_EQ(filter.label, label) << what;
        EXPECT_EQ(filter.patterns, patterns) << what;
    }
    // Called for the request it leaves behind; the returned filter is not needed.
    filterOf([] { nativeOpenImagesDialog(); });
    EXPECT_EQ(dialogs.requests.at(0).mode, FileDialogRequest::Mode::OpenMany);
}

TEST_F(Dialogs, TheFolderPickerStartsOnlyInAFolderThatExists) {
    for (const auto& [start, initial] :
         {std::pair{folder, folder.toString() + '/'}, {folder / "missing", std::string()}, {Path(), std::string()}}) {
        // Queued anew for each start, because a dialog uses its answer up.
        dialogs.willChoose({folder.toString()});
        EXPECT_EQ(nativeChooseFolderDialog(start), folder) << start.toString();
        EXPECT_EQ(dialogs.requests.back().mode, FileDialogRequest::Mode::Folder);
        EXPECT_EQ(dialogs.requests.back().initialPath, initial) << start.toString();
    }
    // The three answers are taken, so this picker is cancelled. It has to return an empty path and
    // not the folder it started in.
    EXPECT_TRUE(nativeChooseFolderDialog(folder).empty()) << "a cancelled picker chose a folder";
}

TEST_F(Dialogs, ANameWithABackslashIsRefusedAloud) {
    // The C++ escape stands for a single backslash, which Linux itself would allow in a file name.
    willChoose("a\\b");
    EXPECT_TRUE(nativeSaveFileDialog().empty());
    EXPECT_THAT(dialogs.errors(), ElementsAre(HasSubstr("backslash")));
}

TEST_F(Dialogs, OnlyExistingFilesAndConfiguredLinksAreOpened) {
    // The exact list of opened paths below also shows that the missing file was not handed on.
    EXPECT_FALSE(showInExplorer(folder / "missing"));
    // Of the shipped links, only those to the documents that come with the program lead somewhere.
    for (int32_t link = 0; LinkId{link} <= LinkId::DesktopQuickStart; ++link)
        openLink(LinkId{link});
    EXPECT_THAT(dialogs.opened, ElementsAre(Path(PathRoot::DataDirectory, "docs/user-guide.md").toString(),
                                            Path(PathRoot::DataDirectory, "docs/headset-guide.md").toString(),
                                            Path(PathRoot::DataDirectory, "docs/shortcuts-guide.md").toString(),
                                            Path(PathRoot::DataDirectory, "docs/system-requirements.md").toString()));
    // The list alone would accept links to documents that are not there.
    for (const std::string& document : dialogs.opened)
        EXPECT_TRUE(Path::external(document).exists()) << document;
    // Cleared so that the check at the end sees the survey link alone.
    dialogs.opened.clear();

    // The address of a link is looked up like a translated text, so a language file in `folder`
    // can supply one for `GoUrl.Survey`.
    ASSERT_TRUE(replaceFile(folder / "de_DE.json", R"({"GoUrl.Survey": {"__value__": "https://example.org/de"}})"));
    const wqt::LoadedLanguage german(
        wq::Language::deDE, wqt::loadFallbackLanguage(Path(PathRoot::RawAssetsDirectory, "translations")), folder);
    wqt::setLanguage(german);
    // Both turns ask for the same link, and the single address recorded at the end shows that just
    // one of the two values lets it through.
    for (const char* switchedOff : {"1", "0"}) {
        const test::ScopedVariable variable("CASTRELLE_DISABLE_SPECIFIC_FEATURES", switchedOff);
        openLink(LinkId::Survey);
    }
    // The language is not tied to this test's scope and would otherwise stay German for the tests
    // that follow.
    wqt::setLanguage(wq::Language::enUS);
    EXPECT_THAT(dialogs.opened, ElementsAre("https://example.org/de"));
}

TEST(DesktopDialogs, AMissingDialogProgramIsAFailureAndNoCancel) {
    const test::ScopedVariable noPrograms("PATH", "/nonexistent");
    // The empty path returned below looks just like a cancel, so this report is what tells the
    // failure apart.
    const test::ExpectAssertion report("ZqW: Save dialog: err zenity: No such file");
    EXPECT_TRUE(nativeSaveFileDialog().empty());
}

TEST(DesktopDialogs, EachFileDialogIsTitledForWhatItDoes) {
    // A dialog program that writes down what it was asked, and is then cancelled.
    const Path bin = Path::createTempDirectory("dialog-program").value().toRawExternal();
    const Path asked = bin / "arguments.txt";
    // Writes one argument per line and appends with `>>`, because three dialogs share the file.
    // Exit code 1 is how zenity reports a cancel.
    ASSERT_TRUE(replaceFile(bin / "zenity", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{}'\nexit 1\n", asked)));
    // A script has to be executable to be started by name through `PATH`.
    ASSERT_EQ(chmod((bin / "zenity").toString().c_str(), 0755), 0);
    // Our folder comes first, so its `zenity` is found before an installed one.
    const test::ScopedVariable onlyOurs("PATH", bin.toString() + ":/usr/bin:/bin");

    EXPECT_TRUE(nativeSaveFileDialog().empty());
    EXPECT_TRUE(nativeOpenSceneDialog().empty());
    EXPECT_TRUE(nativeExportFileDialog("Mesh", {".obj"}, "Robot", bin).empty());
    const std::optional<std::string> arguments = asked.readAll();
    ASSERT_TRUE(arguments);
    // The file also holds the other arguments of the three calls, so the titles need only be among
    // its lines.
    EXPECT_THAT(splitString(*arguments, '\n'),
                testing::IsSupersetOf({"--title=Save As", "--title=Open", "--title=Export"}));
}

TEST(DesktopDialogs, EveryFileChosenInTheDialogOfManyComesBackAsItsOwnPath) {
    // A dialog program that answers with the files of its script's choice, as the desktop's does: full paths,
    // one after the other with the separator that it was given between them.
    const Path bin = Path::createTempDirectory("dialog-program").value().toRawExternal();
    const Path answer = bin / "answer.txt";
    // The script picks the separator out of its own arguments and puts it wherever the answer file
    // has "|", so the test does not depend on which separator the program asks for. An empty
    // answer file means a cancel. The doubled braces come out of `fmt::format` as single ones.
    ASSERT_TRUE(replaceFile(bin / "zenity", fmt::format("#!/bin/sh\n"
                                                        "for argument; do case \"$argument\" in --separator=*) "
                                                        "separator=\"${{argument#--separator=}}\";; esac; done\n"
                                                        "[ -s '{0}' ] || exit 1\n"
                                                        "sed \"s/|/$separator/g\" '{0}'\n",
                                                        answer)));
    ASSERT_EQ(chmod((bin / "zenity").toString().c_str(), 0755), 0);
    // The system's folders stay in `PATH` because the script calls `sed`.
    const test::ScopedVariable onlyOurs("PATH", bin.toString() + ":/usr/bin:/bin");

    const Path folder = bin / "Scans";
    const auto choose = [&](const std::vector<std::string>& names) {
        std::vector<std::string> paths;
        for (const std::string& name : names)
            paths.push_back((folder / name).toString());
        // No names leave the file empty, which the script's `-s` test turns into exit code 1.
        // Otherwise a newline ends the output.
        EXPECT_TRUE(replaceFile(answer, joinStrings(paths, "|") + (paths.empty() ? "" : "\n")));
        return nativeOpenImagesDialog();
    };
    // A space is part of the name and must not split the path in two.
    EXPECT_THAT(choose({"a b.png"}), ElementsAre(folder / "a b.png"));
    EXPECT_THAT(choose({"a.png", "b.jpg", "c.jpeg"}),
                ElementsAre(folder / "a.png", folder / "b.jpg", folder / "c.jpeg"));
    EXPECT_TRUE(choose({}).empty()) << "a cancelled dialog chose files";
}

TEST(DesktopDialogs, AnAddressCountsAsOpenedOnlyWhenTheOpenerTakesIt) {
    // An opener that takes any address but one for which, as when no program is set for a kind of file, it has none.
    const Path bin = Path::createTempDirectory("opener").value().toRawExternal();
    // Exits with 3 for an address ending in "guide.md" and with 0 for others, so the result has to
    // come from the exit code and not from the mere start of the program.
    ASSERT_TRUE(replaceFile(bin / "xdg-open",
                            "#!/bin/sh\ncase \"$1\" in *guide.md) echo 'no method available' >&2; "
                            "exit 3;; esac\nexit 0\n"));
    ASSERT_EQ(chmod((bin / "xdg-open").toString().c_str(), 0755), 0);
    // The answer comes as a future, since the opener has to finish before its exit code is known.
    const auto open = [](const std::string& address) {
        Future<bool> opened = SystemDialogs::current().openInBrowser(address);
        opened.wait();
        return opened.get();
    };
    {
        const test::ScopedVariable onlyOurs("PATH", bin.toString() + ":/usr/bin:/bin");
        EXPECT_TRUE(open("https://example.org/"));
        EXPECT_FALSE(open("/usr/share/formwell/docs/user-guide.md"));
    }
    const test::ScopedVariable noPrograms("PATH", "/nonexistent");
    // With no opener to start, the future still completes, and its value is false.
    EXPECT_FALSE(open("https://example.org/"));
}

} // namespace
} // namespace zq
