/*
 * Feeds cut, mutated and hand-made bad input to the binary and YAML archive readers and checks
 * that reading fails, or at least comes to an end, without a large allocation. The replaced global
 * operator new keeps the largest request of the thread; the fixture clears that mark before a test
 * and bounds it afterwards, so every test here is a memory test too. The good archives that get
 * damaged come from Everything::filled().
 */
#include "engine/reflect/SerializationContext.h"
#include "engine/reflect/tests/Samples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {
thread_local size_t t_largestAllocation = 0;
}

// The allocator of this test program notes the largest request.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    // Noted before malloc runs, so a huge request counts even when it is refused.
    t_largestAllocation = std::max(t_largestAllocation, size);
    return std::malloc(size);
}

// Goes through the nothrow form, so that both forms are noted in one place.
void* operator new(size_t size) {
    if (void* memory = operator new(size, std::nothrow)) return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}

namespace morvane::test {
namespace {

class DamagedArchive : public testing::Test {
protected:
    void SetUp() override { t_largestAllocation = 0; }

    /// The archives are about a kilobyte long.
    void TearDown() override { EXPECT_LT(t_largestAllocation, 64u * 1024); }

    /// Overwrites, removes or inserts a few bytes, favouring those that mean something to the format.
    template <class Archive>
    Archive mutated(Archive archive, std::string_view meaningful) {
        for (int edits = 1 + m_random() % 4; edits > 0; --edits) {
            // Chosen anew for each edit, since erase and insert invalidate iterators. The archive
            // must not be empty, or the modulo divides by zero; four edits remove at most four
            // bytes.
            const auto place = archive.begin() + m_random() % archive.size();
            const auto byte = static_cast<Archive::value_type>(
                m_random() % 2 ? m_random() : meaningful[m_random() % meaningful.size()]);
            // Two of the four outcomes overwrite, so half of the edits keep the length.
            switch (m_random() % 4) {
                case 0: archive.erase(place); break;
                case 1: archive.insert(place, byte); break;
                default: *place = byte;
            }
        }
        return archive;
    }

    // Default seeded and built anew with each test's fixture, so a failing round comes back on the
    // next run.
    std::mt19937 m_random;
};

TEST_F(DamagedArchive, CutBinaryFailsUnlessTheCutIsWhereAnEntryIsDue) {
    const std::vector<std::byte> whole = toBinary(Everything::filled());
    for (size_t length = 0; length < whole.size(); ++length) {
        const std::vector<std::byte> cut(whole.begin(), whole.begin() + length);
        // whole[length] is the first byte cut off. Before one of these two the read may succeed,
        // but need not.
        const bool entryIsDue = whole[length] == std::byte{0xD4} || whole[length] == std::byte{0xC8};
        Everything read;
        EXPECT_TRUE(!BinaryArchiveReader(cut).read(read) || entryIsDue) << length;
    }
}

TEST_F(DamagedArchive, HugeCountsFailBeforeAnythingIsAllocated) {
    const auto fails = [](auto value, const Bytes& stored) { return !BinaryArchiveReader(stored.bytes()).read(value); };
    const Bytes count = Bytes().put(0x7FFF'FFFF, 0);
    const Bytes length = Bytes().put(uint16_t{0xFFFF}, uint16_t{0xFFFF}, 0x7FFF'FFFF, 0);
    EXPECT_TRUE(fails(std::vector<uint8_t>(), count));
    EXPECT_TRUE(fails(std::vector<color4>(), count));
    EXPECT_TRUE(fails(std::vector<Layer>(), Bytes().put(0x7FFF'FFFF)))
        << "records read as empty at the end of the data";
    EXPECT_TRUE(fails(std::map<int32_t, Layer>(), count));
    EXPECT_TRUE(fails(std::string(), length));
    EXPECT_TRUE(fails(std::u16string(), length));
}

TEST_F(DamagedArchive, MutatedBinaryIsReadSafely) {
    constexpr int kRounds = 10'000;
    for (const auto& context : {std::shared_ptr<SerializationContext>(), std::make_shared<SerializationContext>()}) {
        const std::vector<std::byte> whole = toBinary(Everything::filled(), context);
        int failures = 0;
        for (int round = 0; round < kRounds; ++round) {
            // Every fourth round claims one of 22 versions, from the oldest to the oldest plus 21,
            // whatever version the bytes were written in.
            const uint32_t version = round % 4 ? kCurrentArchiveVersion : kOldestArchiveVersion + m_random() % 22;
            Everything read;
            failures += !BinaryArchiveReader(mutated(whole, "\xFF\xD4\xC8\x7F\x01"), version, context).read(read);
        }
        // An edit can leave a valid archive, so more than half must fail, not all.
        EXPECT_GT(failures, kRounds / 2);
    }
}

TEST_F(DamagedArchive, CutYamlFailsInsideEveryOpenBracket) {
    Everything sample = Everything::filled();
    sample.texts.clear();
    const std::string whole = toYaml(sample);
    int openBrackets = 0;
    for (size_t length = 0; length < whole.size(); ++length) {
        Everything read;
        EXPECT_TRUE(!YAMLArchiveReader(whole.substr(0, length), YamlMode::TopLevelObject).read(read) ||
                    openBrackets == 0)
            << length;
        // Counted after the check, so openBrackets covers just the characters already in the
        // prefix: "a: [" has one open and must fail, "a: [1]" has none and may pass. Brackets
        // inside a text would upset this count.
        openBrackets += (whole[length] == '[') - (whole[length] == ']');
    }
}

TEST_F(DamagedArchive, MutatedYamlIsReadSafely) {
    constexpr int kRounds = 2000;
    const std::string whole = "_version: 1021\n" + toYaml(Everything::filled());
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        Everything read;
        failures += !YAMLArchiveReader(mutated(whole, "[]{}:,-~!&*?|>'\"%@#\n "), YamlMode::TopLevelObject).read(read);
    }
    EXPECT_GT(failures, kRounds / 2);
}

TEST_F(DamagedArchive, HostileYamlFails) {
    // In turn: nesting that never closes, two aliases inside the very node they name, a list as a
    // key, an alias without an anchor, and a bracket too many.
    for (const std::string& text :
         {"texts: " + std::string(1000, '['), std::string("layers: &a [*a]"), std::string("&a {byId: *a}"),
          std::string("? [1]\n: 2"), std::string("flag: *nowhere"), std::string("size: [1, 2]]")}) {
        Everything read;
        EXPECT_FALSE(YAMLArchiveReader(text, YamlMode::TopLevelObject).read(read)) << text;
    }
}

} // namespace
} // namespace morvane::test
