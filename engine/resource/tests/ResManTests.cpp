/*
 * Runs a `ResMan` over small text files and checks how resources are found, loaded, reloaded,
 * unloaded, adopted, cached and stored in archives. `Note` loads in the background and `Memo` on
 * the calling thread, so a test must call `settle()` before it reads a `Note`, while a `Memo` is
 * there at once. Both share one count of living objects, which has to be back at zero when a test
 * ends. Where a test needs a certain interleaving of threads, it forces it with a latch or with
 * atomic flags.
 */
#include <latch>
#include <thread>

#include "engine/core/InMemoryFile.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/reflect/SerializationContext.h"
#include "engine/resource/ReflectedResource.h"
#include "engine/resource/ResRefCodec.h"
#include "engine/resource/tests/ResourceFixture.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

/// A file's text, counted so that leaks show.
struct Note {
    explicit Note(std::string content) : text(std::move(content)) { ++alive; }
    ~Note() { --alive; }

    std::string text;
    // Atomic because loaders construct notes on worker threads while the main thread destroys
    // others.
    static inline std::atomic<int> alive = 0;
};

// A second class with the same content, so that one path can be asked for as two types.
struct Memo : Note {
    using Note::Note;
};

// The file's text picks the outcome: "throws" raises an exception, "broken" gives null, and other
// text becomes the object.
template <class T>
std::unique_ptr<T> readNote(const Path& path, const Cancellable&) {
    const std::string text = path.readAll().value_or("");
    if (text == "throws") throw std::runtime_error("unreadable");
    return text == "broken" ? nullptr : std::make_unique<T>(text);
}

class Resources : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        registerNotes();
    }
    // Apart from `SetUp` so that a test which replaces the manager can register the types again.
    // The order of the extensions matters: `.fast` is the preferred loader.
    void registerNotes() {
        resources->registerResourceType<Note>({.name = "Note"}, {".fast", ".txt"}, readNote<Note>);
        resources->registerResourceType<Memo>({.name = "Memo", .async = false}, {".fast", ".txt"}, readNote<Memo>);
    }
    void TearDown() override {
        // The manager has to go first, and the main thread be pumped, before the count can be
        // expected to reach zero.
        ResourceFixture::TearDown();
        EXPECT_EQ(Note::alive, 0);
    }
};

TEST_F(Resources, OneRecordServesEachTypeAndPath) {
    const Path file = write(asset("a.txt"), "text");
    const ResRef<Memo> memo = resources->getRef<Memo>(file);
    EXPECT_EQ(memo->text, "text");
    // A bare name is looked up among the assets without regard to case, and leads to the same
    // record.
    EXPECT_EQ(memo, ResRef<Memo>("A.TXT"));
    EXPECT_NE(memo, resources->getRef<Note>(file));
    EXPECT_NE(memo, resources->getRef<Memo>(Path(PathRoot::DataDirectory, "a.txt")));

    EXPECT_TRUE(ResRef<Memo>("").empty());
    // An invalid root or a class that was never registered gives an empty reference, not one that
    // is marked as failed.
    EXPECT_TRUE(resources->getRef<Memo>(Path(PathRoot::Invalid, "a.txt")).empty());
    EXPECT_TRUE(resources->getRef<struct Unregistered>(file).empty());
}

TEST_F(Resources, ALaterRegistrationOfAClassOnlyAddsLoaders) {
    // The class is registered already, so the new name and `async` are ignored and only the `.jot`
    // loader is appended.
    resources->registerResourceType<Memo>({.name = "Jotting", .async = true}, {".jot"}, readNote<Memo>);

    const ResMan::TypePtr memo = resources->findType(resourceTypeId<Memo>());
    ASSERT_TRUE(memo);
    EXPECT_EQ(resources->findTypeByName("Memo"), memo);
    EXPECT_EQ(resources->findTypeByName("Note"), resources->findType(resourceTypeId<Note>()));
    EXPECT_FALSE(resources->findTypeByName("Jotting"));
    EXPECT_FALSE(resources->findTypeByName("memo")) << "stored type names are matched exactly";
    EXPECT_FALSE(memo->async);
    std::vector<std::string> extensions;
    for (const ResMan::Loader& loader : memo->loaders)
        extensions.push_back(loader.extension);
    EXPECT_EQ(extensions, (std::vector<std::string>{".fast", ".txt", ".jot"}));

    const ResRef<Memo> jotted = resources->getRef<Memo>(write(asset("j.jot"), "jotted"));
    EXPECT_EQ(jotted->text, "jotted") << "read on this thread, as the first registration asked";
}

TEST_F(Resources, ShippedFilesPreferTheFirstLoaderAndUsersFilesTheirOwnName) {
    for (const Path& folder : {asset(""), Path(PathRoot::TempDirectory).toRawExternal()}) {
        write(folder / "both.txt", "named");
        write(folder / "both.fast", "preferred");
        const ResRef<Memo> memo = resources->getRef<Memo>(folder / "both.txt");
        // Both folders hold the same two files. Among the assets `.fast` wins although `.txt` was
        // named; under an external path the named file is read.
        EXPECT_EQ(memo->text, folder.root() == PathRoot::RawExternal ? "named" : "preferred");
        // The reference keeps the name that was asked for, even where another file supplied the
        // content.
        EXPECT_EQ(memo.path().filename(), "both.txt");
        EXPECT_EQ(resources->getRef<Memo>(folder / "both")->text, "preferred");
    }

    // Inlining takes the bytes of the file that would have been loaded, so the data of "both.txt"
    // carries the extension `.fast`.
    const auto inlined = ResTypeManager().inlineAssetData(ResRef<Memo>("both.txt"));
    ASSERT_TRUE(inlined);
    const Path inMemory = InMemoryFile::registerAsset(inlined->extension, inlined->bytes);
    EXPECT_EQ(inMemory.extension(), ".fast");
    EXPECT_EQ(resources->getRef<Memo>(inMemory)->text, "preferred");
    InMemoryFile::releaseAsset(inMemory);
}

TEST_F(Resources, FailedLoadsAreMarkedAndReloadTriesAgain) {
    write(asset("broken.txt"), "broken");
    write(asset("throws.txt"), "throws");
    // Three ways to fail: no file for any loader, a loader that returns null, and one that throws.
    // Each must end in the same failed state.
    for (const std::string name : {"missing.txt", "broken.txt", "throws.txt"}) {
        const test::LogCapture log;
        const ResRef<Note> note(name);
        settle();
        EXPECT_TRUE(note.hasFailed() && ResRef<Memo>(name).hasFailed()) << name;
        EXPECT_EQ(log.count("Failed to load Note asset asynchronously: " + name), 1);
        EXPECT_EQ(log.contains("Unable to find loader for Note resource"), name == "missing.txt");

        write(asset(name), "mended");
        // The file is good by now, but a failed record stays failed: `loadSync` does not try
        // again, and only `reload` does.
        EXPECT_EQ(resources->loadSync(note), nullptr);
        resources->reload(note.record());
        settle();
        ASSERT_NE(note.get(), nullptr);
        EXPECT_EQ(note->text, "mended");
    }
}

TEST_F(Resources, AReferenceKeptPastItsManagerIsNotLoadedByTheNext) {
    write(asset("a.txt"), "text");
    const ResRef<Note> kept("a.txt");
    settle();
    ASSERT_NE(kept.get(), nullptr);
    resources.reset();
    pumpMainThread();
    EXPECT_EQ(kept.get(), nullptr) << "a stopped manager unloads what it loaded";

    resources.emplace();
    registerNotes();
    // A load that the next manager counted would be ended by none: its stop would wait for it for ever.
    resources->reload(kept.record());
    resources->startAsyncLoad(kept.record());
    // An assertion that stops the test, because `settle()` below waits for this count to reach
    // zero and would hang on a load that nobody ends.
    ASSERT_EQ(resources->pendingLoads(), 0);
    EXPECT_EQ(resources->loadSync(kept), nullptr);
    EXPECT_EQ(kept.get(), nullptr);

    const ResRef<Note> asked("a.txt");
    settle();
    ASSERT_NE(asked.get(), nullptr) << "the path asked of the next manager loads";
    EXPECT_EQ(asked->text, "text");
    EXPECT_TRUE(resources->cancelAll()) << "nothing is left loading";
}

TEST_F(Resources, BackgroundLoadsAreLimitedAndFinishOnTheMainThread) {
    struct Page : Note {
        using Note::Note;
    };
    std::atomic<int> running = 0, loads = 0, tooMany = 0, onWrongThread = 0;
    // Half of the hardware threads, but at least one: 8 threads allow 4 loads at a time, and a
    // single thread still allows 1.
    const int limit = std::max(1, static_cast<int>(hardwareThreadCount()) / 2);
    const auto load = [&](const Path& path, const Cancellable&) {
        // Adds one for each load that starts while the limit is already used up. Failures are
        // counted here and compared on the main thread at the end.
        tooMany += ++running > limit;
        onWrongThread += isMainThread();
        ++loads;
        // Makes the loads long enough to overlap; without it they might end too quickly to ever
        // reach the limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --running;
        return std::make_unique<Note>(path.stem());
    };
    // Loading has two steps: `load` makes a `Note` on a worker, and this function turns it into a
    // `Page` on the main thread. The notes in between must go, which is why 200 objects are alive
    // at the end and not 400.
    resources->registerResourceType<Page>({.name = "Page"}, {".txt"}, load, [&](const Note& note) {
        onWrongThread += !isMainThread();
        return std::make_unique<Page>(note.text);
    });

    std::vector<Path> files;
    for (int i = 0; i < 200; ++i) {
        files.push_back(InMemoryFile::registerAsset("txt", "x"));
    }
    std::vector<ResRef<Page>> pages, askedAgain;
    for (const Path& file : files)
        pages.push_back(resources->getRef<Page>(file));
    for (const Path& file : files)
        askedAgain.push_back(resources->getRef<Page>(file));
    // The second round of requests joins the loads that are already pending instead of starting
    // 200 more.
    EXPECT_EQ(resources->pendingLoads(), 200);
    settle();

    EXPECT_EQ(loads, 200);
    EXPECT_EQ(tooMany, 0);
    EXPECT_EQ(onWrongThread, 0);
    EXPECT_EQ(Note::alive, 200);
    for (const auto& page : pages) {
        EXPECT_EQ(page->text, page.path().stem());
        InMemoryFile::releaseAsset(page.path());
    }
}

TEST_F(Resources, ACountedResourceLivesExactlyWhileItIsUsed) {
    write(asset("a.txt"), "text");
    RefCountedResRef<Note> first("a.txt");
    // A plain reference observes the resource without keeping it alive; only the counted ones do
    // that.
    const ResRef<Note> observer = first;
    std::vector<bool> heard;
    observer.subscribe([&](const Note* note) { heard.push_back(note != nullptr); });
    settle();
    EXPECT_EQ(heard, std::vector{true});

    const Note* loaded = first.get();
    RefCountedResRef<Note> second;
    second = first;
    // Self-assignment, which must not drop the count to zero on the way. The detour through the
    // address keeps compilers from warning about it.
    second = *&second;
    first = {};
    settle();
    // For a moment no counted reference is left, but the next line takes the resource up again
    // before `settle()` applies the changes. So the same object must survive.
    second = {};
    first = observer;
    settle();
    EXPECT_EQ(observer.get(), loaded);

    // Moving into a plain reference gives up the last count. The object is still alive until
    // `processChanges` runs, so pointers to it hold for the rest of the frame.
    const ResRef<Note> movedOut = std::move(first);
    EXPECT_EQ(Note::alive, 1);
    resources->processChanges();
    EXPECT_EQ(Note::alive, 0);
    EXPECT_FALSE(heard.back());

    const ResRef<Note> plain("a.txt");
    // A counted reference that comes and goes during the load does not take the resource away from
    // the plain one that asked for it. `observer` sees the result because it shares the record.
    static_cast<void>(RefCountedResRef<Note>(plain));
    settle();
    EXPECT_NE(observer.get(), nullptr);
}

TEST_F(Resources, UnloadedStaysUnloadedUntilALoadIsAskedFor) {
    const ResRef<Memo> memo = resources->getRef<Memo>(write(asset("a.txt"), "text"));
    int nulls = 0;
    const ScopedSubscription heard = memo.subscribe([&](const Memo* object) { nulls += !object; });
    resources->unload(memo.record());
    EXPECT_EQ(nulls, 1);
    EXPECT_EQ(Note::alive, 0);
    // Asking for the path again finds the unloaded record and does not start a load; `loadSync`
    // does.
    EXPECT_EQ(ResRef<Memo>("a.txt").get(), nullptr);
    EXPECT_EQ(resources->loadSync(memo)->text, "text");
}

TEST_F(Resources, TheResultOfAnAbandonedLoadIsDestroyed) {
    // Each entry abandons a load in another way. `cancelAll` returns false here because one is
    // still under way.
    const std::function<void(const ResRef<Note>&)> abandon[] = {
        [&](const ResRef<Note>& note) { resources->unload(note.record()); },
        [&](const ResRef<Note>&) { resources->setQuitting(); },
        [&](const ResRef<Note>&) { EXPECT_FALSE(resources->cancelAll()); },
        [&](const ResRef<Note>&) { resources.reset(); },
    };
    write(asset("a.txt"), "text");
    for (const auto& way : abandon) {
        resources.emplace();
        std::latch loaded(1);
        resources->registerResourceType<Note>({.name = "Note"}, {".txt"}, [&](const Path&, const Cancellable&) {
            auto note = std::make_unique<Note>("late");
            // Counted down once the note exists. The main thread is not pumped before `way` runs,
            // so the load is abandoned when its result is made but not yet delivered.
            loaded.count_down();
            return note;
        });
        const ResRef<Note> note("a.txt");
        loaded.wait();
        way(note);
        // The last way destroys the manager, so there may be no count left to ask for.
        pumpMainThreadUntil([&] { return !resources || resources->pendingLoads() == 0; });
        pumpMainThread();
        EXPECT_EQ(note.get(), nullptr);
        EXPECT_EQ(Note::alive, 0);
    }
}

TEST_F(Resources, NothingLoadsInTheBackgroundAfterCancelAll) {
    EXPECT_TRUE(resources->cancelAll());
    // The request is refused at once and marked as failed; a load left pending would never end.
    EXPECT_TRUE(resources->getRef<Note>(write(asset("a.txt"), "text")).hasFailed());
    EXPECT_EQ(resources->pendingLoads(), 0);
}

TEST_F(Resources, AdoptedObjectsGoOnTheMainThreadAndBorrowedOnesStay) {
    Note mine("mine");
    ResRef<Note> borrowed = resources->adoptBorrowed(mine);
    ResRef<Note> adopted = resources->adopt(std::make_unique<Note>("made"), "a.txt");
    const ResRef<Note> outliving = resources->adopt(std::make_unique<Note>("made too"), "a.txt");
    EXPECT_EQ(borrowed.get(), &mine);
    EXPECT_EQ(adopted->text, "made");

    // Drops both references on another thread. Nothing may be destroyed there, so the count stays
    // at 3: "mine", "made" and "made too".
    std::thread([&] { adopted = borrowed = {}; }).join();
    EXPECT_EQ(Note::alive, 3);
    resources->processChanges();
    // "made" is gone. "mine" belongs to the test, and `outliving` still holds "made too", which
    // goes with `unloadAll` even though it is referenced.
    EXPECT_EQ(Note::alive, 2);
    resources->unloadAll();
    EXPECT_EQ(Note::alive, 1);
    EXPECT_EQ(outliving.get(), nullptr);
}

TEST_F(Resources, TheProcessedCacheIsFilledOnAMissAndUsedOnlyWhenNewer) {
    struct Page : Note {
        using Note::Note;
    };
    struct Caching : ResTypeManager {
        bool usesProcessedCache() const override { return true; }
        ResourceObject loadCache(const Path& path) const override { return readNote<Page>(path, {}); }
        void saveCache(const void* page, const Path& path) const override {
            // The prefix shows in the loaded text whether it came from the cache or from the
            // source.
            write(path, "cached " + static_cast<const Page*>(page)->text);
        }
    };
    resources->registerResourceType<Page>({.name = "Page", .async = false, .manager = std::make_shared<Caching>()},
                                          {".txt"}, readNote<Page>);
    const Path source = write(asset("a.txt"), "text");
    const Path cached(PathRoot::WritableCacheDirectory, "a.txt.cache");
    const ResRef<Page> page = resources->getRef<Page>(source);
    EXPECT_EQ(page->text, "text");
    // The cache is written in the background after the load, so the file has to be waited for.
    pumpMainThreadUntil([&] { return cached.isFile(); });

    dateAfter(cached, source, 1);
    resources->reload(page.record());
    EXPECT_EQ(page->text, "cached text");
    // With equal dates the source wins: the cache counts only when it is strictly newer.
    dateAfter(cached, source, 0);
    resources->reload(page.record());
    EXPECT_EQ(page->text, "text");
}

TEST_F(Resources, UnloadingAllWaitsForTheCacheWritesThatStillHoldAnObject) {
    struct Page : Note {
        using Note::Note;
    };
    // Static because the member functions of a local class cannot use the automatic variables
    // around it.
    static std::atomic<bool> writing = false;
    static std::atomic<bool> mayFinish = false;
    struct SlowCache : ResTypeManager {
        bool usesProcessedCache() const override { return true; }
        // A miss each time, so the source is loaded and a cache write follows.
        ResourceObject loadCache(const Path&) const override { return nullptr; }
        void saveCache(const void*, const Path&) const override {
            writing = true;
            while (!mayFinish)
                std::this_thread::yield();
        }
    };
    resources->registerResourceType<Page>({.name = "Page", .async = false, .manager = std::make_shared<SlowCache>()},
                                          {".txt"}, readNote<Page>);
    const ResRef<Page> page = resources->getRef<Page>(write(asset("a.txt"), "text"));
    ASSERT_EQ(page->text, "text");
    // Waits until the write has begun, so that `unloadAll` meets one that holds the object.
    while (!writing)
        std::this_thread::yield();

    // What the objects hang on to, a render device for instance, goes away right after this.
    std::jthread release([] {
        // Runs on its own thread because `unloadAll` blocks this one. If it returned without
        // waiting for the write, the count below would still be 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mayFinish = true;
    });
    resources->unloadAll();
    EXPECT_EQ(Note::alive, 0);
}

class Paint : public RTTIObject {
    MORVANE_RTTI_OBJECT(Paint, RTTIObject);
};
class Gloss : public Paint {
    MORVANE_RTTI_OBJECT(Gloss, Paint);
    // One counted and one plain member, so that both kinds of reference pass through reflection.
    RefCountedResRef<Memo> label;
    ResRef<Memo> unset;
};
class Brush : public RTTIObject {
    MORVANE_RTTI_OBJECT(Brush, RTTIObject);
};
MORVANE_REFLECT(Paint, "Paint") {}
MORVANE_REFLECT(Brush, "Brush") {}
MORVANE_REFLECT(Gloss, "Gloss") {
    type.value("Label", &Gloss::label);
    type.value("Unset", &Gloss::unset);
}

TEST_F(Resources, AReflectedResourceLoadsWithTheResourcesThatItNames) {
    registerReflectedResourceType<Paint>(*resources, ".paint");
    write(asset("labels/a.txt"), "shiny");
    const ResRef<Paint> paint =
        resources->getRef<Paint>(write(asset("a.paint"), "Gloss: {Label: \"@labels/a.txt\", Unset: ~}"));
    // The class named in the file decides what is made: the type registered is `Paint`, the object
    // a `Gloss`.
    const auto* gloss = dynamic_cast<const Gloss*>(paint.get());
    ASSERT_NE(gloss, nullptr);
    EXPECT_EQ(gloss->label->text, "shiny");
    EXPECT_TRUE(gloss->unset.empty());

    // `Brush` is a known class but not a `Paint`, so the load fails, as it does for the file that
    // breaks off.
    EXPECT_TRUE(resources->getRef<Paint>(write(asset("other.paint"), "Brush: {}")).hasFailed());
    EXPECT_TRUE(resources->getRef<Paint>(write(asset("cut.paint"), "Gloss: {Label: ")).hasFailed());
}

TEST_F(Resources, ReferencesSurviveArchivesButNeverChangeType) {
    Gloss original;
    original.label = resources->getRef<Memo>(write(asset("a.txt"), "text"));
    const auto expectRead = [&](auto&& reader) {
        Gloss copy;
        // Filled beforehand, so that the read must clear it to match the empty `unset` that was
        // written.
        copy.unset = original.label;
        EXPECT_TRUE(reader.read(copy));
        EXPECT_EQ(copy.label, original.label);
        EXPECT_TRUE(copy.unset.empty());
    };

    YAMLArchiveWriter yaml(YamlMode::TopLevelObject);
    yaml.write(original);
    expectRead(YAMLArchiveReader(yaml.finish(), YamlMode::TopLevelObject));

    const auto tables = std::make_shared<SerializationContext>();
    // Once without a context and once with shared tables. With tables, the writer and the reader
    // need the same context, or the stored references could not be resolved.
    for (const auto& context : {std::shared_ptr<SerializationContext>(), tables}) {
        BinaryArchiveWriter binary(context);
        binary.write(original);
        expectRead(BinaryArchiveReader(binary.takeBytes(), kCurrentArchiveVersion, context));
    }

    // A stored value that names no resource leaves none, rather than the one read into before.
    ResRef<Memo> unreadable = original.label;
    EXPECT_FALSE(YAMLArchiveReader("- [a.txt]", YamlMode::Container, kCurrentArchiveVersion).read(unreadable));
    EXPECT_TRUE(unreadable.empty());

    // Written as a `Memo` and read as a `Note`: the read must fail and leave the reference empty
    // instead of giving an object of the wrong class.
    BinaryArchiveWriter binary(tables);
    binary.write(original.label);
    ResRef<Note> otherType;
    EXPECT_FALSE(BinaryArchiveReader(binary.takeBytes(), kCurrentArchiveVersion, tables).read(otherType));
    EXPECT_TRUE(otherType.empty());
}

} // namespace
} // namespace morvane
