/*
 * Damages crate files one spot at a time and checks that reading them gives an error within a time
 * limit instead of a layer. A helper takes a freshly written file apart at its table of contents
 * and puts a changed section back with a matching new table, so that the reader gets as far as the
 * damage. Further helpers unpack a section's compressed lists, let a case change a number and pack
 * them again. The last two tests cover undamaged data that is refused for its version or for prims
 * nested too deep.
 */
#include <chrono>
#include <cstring>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "libs/usd/Layer.h"
#include "libs/usd/Usda.h"
#include "libs/usd/Usdc.h"
#include "libs/usd/crate/Compression.h"
#include "libs/usd/tests/LayerFixtures.h"

namespace usd {
namespace {

constexpr std::size_t kBootstrapBytes = 88;
constexpr std::size_t kTocOffsetAt = 16;

/// A crate file taken apart at its table of contents, so that a test can damage one section and put it back.
struct CrateSurgery {
    struct Section {
        std::uint64_t start = 0;
        std::uint64_t size = 0;
    };

    // Offsets are used as read, without bounds checks, so the bytes must come straight from the
    // writer. The table is a count of 8 bytes and then entries of 32. With the table at 1000,
    // entry 2 begins at 1000 + 8 + 64 = 1072, its start is at 1088 and its size at 1096.
    explicit CrateSurgery(std::vector<std::byte> bytes) : file(std::move(bytes)) {
        const std::uint64_t toc = get<std::uint64_t>(kTocOffsetAt);
        const std::uint64_t count = get<std::uint64_t>(toc);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = toc + 8 + i * 32;
            const std::string name(reinterpret_cast<const char*>(file.data() + at));
            sections[name] = {get<std::uint64_t>(at + 16), get<std::uint64_t>(at + 24)};
            // The map sorts by name, so the order in the file is kept apart for finding an entry's
            // place in the table.
            order.push_back(name);
        }
    }

    template <class T>
    T get(std::uint64_t at) const {
        T value;
        std::memcpy(&value, file.data() + at, sizeof(T));
        return value;
    }
    // Changes the bytes alone: `sections` and `order` go on describing the file as it was taken
    // apart.
    template <class T>
    void set(std::uint64_t at, T value) {
        std::memcpy(file.data() + at, &value, sizeof(T));
    }
    std::uint64_t tocOffset() const { return get<std::uint64_t>(kTocOffsetAt); }
    std::uint64_t entryAt(const std::string& name) const {
        const auto found = std::find(order.begin(), order.end(), name);
        return tocOffset() + 8 + static_cast<std::uint64_t>(found - order.begin()) * 32;
    }
    std::span<const std::byte> section(const std::string& name) const {
        return std::span(file).subspan(sections.at(name).start, sections.at(name).size);
    }

    /// The file with `name` replaced by `bytes`, appended after the old table of contents with a new one after it.
    std::vector<std::byte> with(const std::string& name, const std::vector<std::byte>& bytes) const {
        CrateSurgery copy = *this;
        // The old section stays where it was, so that offsets stored elsewhere in the file still
        // point at the same bytes.
        const std::uint64_t start = copy.file.size();
        copy.file.insert(copy.file.end(), bytes.begin(), bytes.end());
        const std::uint64_t toc = copy.file.size();
        // Copies from `file` and not from `copy.file`, since a vector may not insert a range of
        // itself.
        copy.file.insert(copy.file.begin() + static_cast<long>(toc), file.begin() + static_cast<long>(tocOffset()),
                         file.begin() + static_cast<long>(tocOffset() + 8 + order.size() * 32));
        // This has to come first: `entryAt` reads the table's offset from the file, and without
        // the change the next two lines would patch the old table.
        copy.set<std::uint64_t>(kTocOffsetAt, toc);
        copy.set<std::uint64_t>(copy.entryAt(name) + 16, start);
        copy.set<std::uint64_t>(copy.entryAt(name) + 24, bytes.size());
        return copy.file;
    }

    std::vector<std::byte> file;
    std::map<std::string, Section> sections;
    std::vector<std::string> order;
};

template <class T>
void put(std::vector<std::byte>& out, T value) {
    const auto* bytes = reinterpret_cast<const std::byte*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

void putCompressed(std::vector<std::byte>& out, const std::vector<std::int32_t>& values) {
    const std::vector<std::byte> compressed = crate::compressIntegers<std::int32_t>(values);
    put<std::uint64_t>(out, compressed.size());
    out.insert(out.end(), compressed.begin(), compressed.end());
}

/// Reads `[size][compressed integers]` from a section, `count` of them.
std::vector<std::int32_t> takeCompressed(std::span<const std::byte>& bytes, std::uint64_t count) {
    std::uint64_t size = 0;
    std::memcpy(&size, bytes.data(), sizeof(size));
    std::vector<std::int32_t> values(count);
    crate::decompressIntegers<std::int32_t>(bytes.subspan(8, size), values);
    // Moves the caller's view past this list, so that calls in a row read lists in a row. A size
    // of 20 moves it 28 bytes.
    bytes = bytes.subspan(8 + size);
    return values;
}

/// A section of three integer lists after a count, as paths and specs are stored, with one list changed.
std::vector<std::byte> withList(std::span<const std::byte> section, bool countTwice, int list,
                                const std::function<void(std::vector<std::int32_t>&)>& change) {
    std::vector<std::byte> out;
    std::uint64_t count = 0;
    std::memcpy(&count, section.data(), sizeof(count));
    // PATHS begins with two counts and SPECS with one. They are copied unchanged, and the last of
    // them gives the length of the lists.
    out.insert(out.end(), section.begin(), section.begin() + (countTwice ? 16 : 8));
    if (countTwice) std::memcpy(&count, section.data() + 8, sizeof(count));
    std::span<const std::byte> rest = section.subspan(countTwice ? 16 : 8);
    for (int i = 0; i < 3; ++i) {
        std::vector<std::int32_t> values = takeCompressed(rest, count);
        // The change may set numbers but must keep the length, because the count is already
        // written.
        if (i == list) change(values);
        putCompressed(out, values);
    }
    return out;
}

// FIELDS holds a count, a compressed list of token indices and a compressed block of 8-byte value
// words. Both are unpacked for `change` and packed again with fresh sizes, so the reader meets the
// changed number and not broken compression.
std::vector<std::byte> fieldsWith(
    std::span<const std::byte> section,
    const std::function<void(std::vector<std::int32_t>&, std::vector<std::uint64_t>&)>& change) {
    std::uint64_t count = 0;
    std::memcpy(&count, section.data(), sizeof(count));
    std::span<const std::byte> rest = section.subspan(8);
    std::vector<std::int32_t> tokens = takeCompressed(rest, count);
    std::uint64_t repsSize = 0;
    std::memcpy(&repsSize, rest.data(), sizeof(repsSize));
    std::vector<std::uint64_t> reps(count);
    crate::decompressBlocks(rest.subspan(8, repsSize), std::as_writable_bytes(std::span(reps)));
    change(tokens, reps);
    std::vector<std::byte> out;
    put<std::uint64_t>(out, count);
    putCompressed(out, tokens);
    const std::vector<std::byte> compressed = crate::compressBlocks(std::as_bytes(std::span(reps)));
    put<std::uint64_t>(out, compressed.size());
    out.insert(out.end(), compressed.begin(), compressed.end());
    return out;
}

// Each damaged file gives an error, quickly and without touching memory it does not own (run under the asan preset).
TEST(CrateDamage, EveryDamagedFileGivesAnErrorAndNoLayer) {
    const Result<std::vector<std::byte>> written = writeUsdc(*test::valueLayer());
    ASSERT_TRUE(written);
    const CrateSurgery crate(*written);
    const std::uint64_t fileSize = crate.file.size();
    // If the intact file did not read, the cases below would give errors too and prove nothing.
    ASSERT_TRUE(readUsdc(Bytes(crate.file), "intact.usdc"));

    struct Case {
        std::string what;
        std::vector<std::byte> bytes;
    };
    std::vector<Case> cases;
    const auto cut = [&](std::uint64_t at) {
        return std::vector<std::byte>(crate.file.begin(), crate.file.begin() + static_cast<long>(at));
    };
    cases.push_back({"cut inside the bootstrap", cut(kBootstrapBytes - 1)});
    cases.push_back({"cut before the table of contents", cut(crate.tocOffset())});
    // The count takes 8 bytes and the first entry 32, so the cut at 40 keeps one whole entry while
    // the count promises more.
    cases.push_back({"cut inside the table of contents", cut(crate.tocOffset() + 40)});
    for (const auto& [name, section] : crate.sections) {
        cases.push_back({"cut at the start of " + name, cut(section.start)});
        cases.push_back({"cut inside " + name, cut(section.start + section.size / 2)});
        // The table of contents stays, but says the section ends early.
        for (const std::uint64_t size : {std::uint64_t{0}, section.size / 2, section.size - 1}) {
            CrateSurgery shortened = crate;
            shortened.set<std::uint64_t>(crate.entryAt(name) + 24, size);
            if (name != "STRINGS" || size != 0)
                cases.push_back({name + " cut to " + std::to_string(size) + " bytes", shortened.file});
        }
    }

    CrateSurgery patched = crate;
    patched.set<std::uint64_t>(kTocOffsetAt, fileSize + 100);
    cases.push_back({"table of contents past the end", patched.file});
    // Begins again from the intact file, as the bad table offset would otherwise hide this damage.
    // The section keeps its size but starts 4 bytes before the end.
    patched = crate;
    patched.set<std::uint64_t>(crate.entryAt("TOKENS") + 16, fileSize - 4);
    cases.push_back({"a section that runs past the end", patched.file});

    // An amount that the file cannot hold: one of 3,000 bytes would claim 3,000,000.
    const std::uint64_t thousandFold = fileSize * 1000;
    std::vector<std::byte> tokens(crate.section("TOKENS").begin(), crate.section("TOKENS").end());
    // TOKENS opens with the number of tokens, and at byte 8 comes the size of their text. The two
    // are damaged one at a time, each in a fresh copy.
    std::memcpy(tokens.data() + 8, &thousandFold, 8);
    cases.push_back({"token text a thousand times the file", crate.with("TOKENS", tokens)});
    tokens.assign(crate.section("TOKENS").begin(), crate.section("TOKENS").end());
    std::memcpy(tokens.data(), &thousandFold, 8);
    cases.push_back({"a thousand times more tokens than bytes", crate.with("TOKENS", tokens)});

    std::vector<std::byte> fields(crate.section("FIELDS").begin(), crate.section("FIELDS").end());
    std::memcpy(fields.data(), &thousandFold, 8);
    cases.push_back({"a thousand times more fields than bytes", crate.with("FIELDS", fields)});
    cases.push_back({"a field's token index out of range",
                     crate.with("FIELDS", fieldsWith(crate.section("FIELDS"),
                                                     [](auto& tokens, auto&) { tokens[0] = 1'000'000; }))});
    // The low 48 bits of a value word are its offset unless bit 62 is set. Words with that bit and
    // words whose low bits are zero are passed over, and the rest point to 2^40, about a trillion
    // bytes in.
    cases.push_back({"a value's offset past the end",
                     crate.with("FIELDS", fieldsWith(crate.section("FIELDS"), [&](auto&, auto& reps) {
                                    for (std::uint64_t& rep : reps)
                                        if (!(rep & (std::uint64_t{1} << 62)) && (rep & ((std::uint64_t{1} << 48) - 1)))
                                            rep = (rep & ~((std::uint64_t{1} << 48) - 1)) | (std::uint64_t{1} << 40);
                                }))});
    // The type is the byte at bit 48. Or-ing 200 into it leaves 200 or more, whatever it held
    // before.
    cases.push_back({"a value of an unknown type",
                     crate.with("FIELDS", fieldsWith(crate.section("FIELDS"),
                                                     [](auto&, auto& reps) { reps[0] |= std::uint64_t{200} << 48; }))});
    // Found by fuzzing: an empty array of a kind that has no arrays was read, and could not be written again.
    cases.push_back(
        {"an array of specifiers", crate.with("FIELDS", fieldsWith(crate.section("FIELDS"), [](auto&, auto& reps) {
                                                  for (std::uint64_t& rep : reps)
                                                      if (((rep >> 48) & 0xff) == 42) rep |= std::uint64_t{1} << 63;
                                              }))});
    // The lists of SPECS are, in order, path indices, field sets and types, so the list number
    // picks the kind of damage.
    cases.push_back({"a spec's path index out of range",
                     crate.with("SPECS", withList(crate.section("SPECS"), false, 0, [](auto& v) { v[0] = 1 << 30; }))});
    cases.push_back({"a spec's field set past the end",
                     crate.with("SPECS", withList(crate.section("SPECS"), false, 1, [](auto& v) { v[0] = 1 << 30; }))});
    cases.push_back({"a spec of an unknown type",
                     crate.with("SPECS", withList(crate.section("SPECS"), false, 2, [](auto& v) { v[0] = 99; }))});
    // In PATHS, list 1 holds the tokens and list 2 the jumps through the tree.
    cases.push_back({"a path element's token out of range",
                     crate.with("PATHS", withList(crate.section("PATHS"), true, 1, [](auto& v) { v[1] = 1 << 30; }))});
    cases.push_back({"a path tree jump out of the tree",
                     crate.with("PATHS", withList(crate.section("PATHS"), true, 2, [](auto& v) { v[0] = 1 << 30; }))});
    cases.push_back({"a path tree that loops",
                     // The second entry's sibling would be its own child, the entry after it.
                     crate.with("PATHS", withList(crate.section("PATHS"), true, 2, [](auto& v) { v[1] = 1; }))});

    for (const Case& c : cases) {
        // The clock starts anew for each case, so a slow read is reported under the name of its
        // own damage.
        const auto start = std::chrono::steady_clock::now();
        const Result<std::shared_ptr<Layer>> read = readUsdc(Bytes(c.bytes), "damaged.usdc");
        EXPECT_FALSE(read) << c.what;
        EXPECT_NE(read.error(), "") << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
    }
}

TEST(CrateDamage, NamesAVersionItDoesNotRead) {
    const Result<std::vector<std::byte>> written = writeUsdc(*test::arcLayer());
    ASSERT_TRUE(written);
    for (const auto& [minor, text] : {std::pair{10, "0.10.0 is newer than 0.9.0"}, {3, "0.3.0 is older than 0.4.0"}}) {
        std::vector<std::byte> bytes = *written;
        // Byte 9 is the minor version. 10 and 3 lie one step outside the range from 0.4.0 to
        // 0.9.0, and 10 also shows that versions compare as numbers, since as text "0.10" sorts
        // before "0.9".
        bytes[9] = static_cast<std::byte>(minor);
        const Result<std::shared_ptr<Layer>> read = readUsdc(Bytes(bytes), "versioned.usdc");
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().find(text), std::string::npos) << read.error();
    }
}

/// A chain of `depth` nested prims, made one prim at a time: a crate file may hold any depth in little space.
std::shared_ptr<Layer> chainOfPrims(std::size_t depth) {
    auto layer = Layer::create("chain.usdc");
    ScenePath parent = ScenePath::absoluteRoot();
    for (std::size_t i = 0; i < depth; ++i) {
        const ScenePath path = parent.appendChild("X");
        layer->createSpec(path, SpecType::Prim);
        layer->setField(path, fieldNames().specifier, Value(Specifier::Def));
        // Lists the new prim under its parent, at first the pseudo-root, so a depth of 3 gives
        // /X/X/X and the last prim has no list of children.
        layer->setField(parent, fieldNames().primChildren, Value(std::vector<Token>{Token("X")}));
        parent = path;
    }
    return layer;
}

// Prims nested deeper than a text layer may nest them are refused, as the text reader refuses them: composing and
// converting a stage follow the prims one level at a time, and a small file of a deep chain ran out of stack.
TEST(CrateDamage, PrimsNestedDeeperThanTextHoldsAreRefused) {
    // The limit itself must still read and one level more must not, which pins the comparison to
    // the exact depth.
    const Result<std::vector<std::byte>> deepest = writeUsdc(*chainOfPrims(maxUsdaNesting));
    ASSERT_TRUE(deepest);
    const Result<std::shared_ptr<Layer>> deepestRead = readUsdc(Bytes(*deepest), "deepest.usdc");
    ASSERT_TRUE(deepestRead) << deepestRead.error();
    EXPECT_TRUE(readUsda(writeUsda(**deepestRead), "deepest.usda")) << "as deep as the text may nest";
    // The writer takes the deeper chain, so the refusal comes from the reader.
    const Result<std::vector<std::byte>> deeper = writeUsdc(*chainOfPrims(maxUsdaNesting + 1));
    ASSERT_TRUE(deeper);
    const Result<std::shared_ptr<Layer>> read = readUsdc(Bytes(*deeper), "deeper.usdc");
    ASSERT_FALSE(read);
    // 256 is spelled out here, so the text has to follow if `maxUsdaNesting` changes.
    EXPECT_NE(read.error().find("prims nest deeper than 256"), std::string::npos) << read.error();
}

} // namespace
} // namespace usd
