#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "libs/parvo/data/GzipFilter.h"
#include "libs/parvo/tests/ParvoLogCapture.h"

namespace parvo {
namespace {

enum class Wrapper { Gzip = 31, Zlib = 15 };

std::string compress(const std::string& data, Wrapper wrapper) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, static_cast<int>(wrapper), 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string randomText(size_t size) {
    std::mt19937 random(7);
    std::string text(size, '\0');
    // Words from a small alphabet: compressible, but not to nothing.
    for (auto& c : text)
        c = "abcdefgh \n"[random() % 10];
    return text;
}

class Collector final : public FilteredDataHandler {
public:
    void handle(const ZipBuffer& buffer) override {
        bytes += buffer.length;
        if (keep) text.append(reinterpret_cast<const char*>(buffer.data), buffer.length);
    }
    std::string text;
    uint64_t bytes = 0;
    bool keep = true;
};

/// Feeds `body` in pieces of `piece` bytes; gives whether the filter and its finish succeeded.
bool inflateInPieces(const std::string& body, size_t piece, Collector& out, size_t bufferSize = 4096) {
    GzipInputFilter filter(bufferSize);
    for (size_t at = 0; at < body.size(); at += piece) {
        ZipBuffer input{.data = reinterpret_cast<const uint8_t*>(body.data()) + at,
                        .length = std::min(piece, body.size() - at)};
        if (!filter.filter(input, out)) return false;
        EXPECT_EQ(input.length, 0u) << "the filter takes all of its input";
    }
    return filter.finish(out);
}

TEST(GzipFilter, DecodesGzipAndZlibBodiesSplitAnywhere) {
    const std::string text = randomText(300'000);
    for (const Wrapper wrapper : {Wrapper::Gzip, Wrapper::Zlib}) {
        const std::string body = compress(text, wrapper);
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}, body.size()}) {
            Collector out;
            EXPECT_TRUE(inflateInPieces(body, piece, out)) << piece;
            EXPECT_EQ(out.text, text) << "pieces of " << piece;
        }
    }
}

TEST(GzipFilter, FailsDamagedTruncatedAndTrailingBodies) {
    const std::string body = compress(randomText(100'000), Wrapper::Gzip);
    std::string corrupt = body;
    for (size_t i = 20; i < 60; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"corrupt", corrupt},
        {"truncated", body.substr(0, body.size() / 2)},
        {"cut before its trailer", body.substr(0, body.size() - 4)},
        {"trailing bytes", body + "trailing"},
        {"a second member", body + body},
        {"not compressed", std::string(5000, 'x')},
    };
    for (const auto& [name, damaged] : cases) {
        test::ParvoLogCapture log;
        Collector out;
        EXPECT_FALSE(inflateInPieces(damaged, 1000, out)) << name;
    }
}

TEST(GzipFilter, ADamagedStreamStaysClosed) {
    test::ParvoLogCapture log;
    ZipStreamInflater stream(1024, true);
    const std::string garbage(64, 'x');
    ZipBuffer input{.data = reinterpret_cast<const uint8_t*>(garbage.data()), .length = garbage.size()};
    ZipBuffer output;
    EXPECT_FALSE(stream.write(input, output));
    EXPECT_TRUE(log.contains("ZipStreamHandler failed to write: Data Error. Message "));
    EXPECT_EQ(output.length, 0u);
    EXPECT_FALSE(stream.flush(output));
    EXPECT_TRUE(log.contains("ZipStreamHandler failed to flush: Error."));

    ZipStreamInflater fresh(1024, true);
    ZipBuffer empty;
    EXPECT_TRUE(fresh.write(empty, output)) << "an empty write succeeds without zlib";
    EXPECT_EQ(output.length, 0u);
}

TEST(GzipFilter, ABombInflatesThroughOneBufferAndAnEmptyBodyPasses) {
    const std::string bomb = compress(std::string(size_t{64} << 20, '\0'), Wrapper::Gzip);
    ASSERT_LT(bomb.size(), size_t{1} << 20);
    Collector out;
    out.keep = false;
    EXPECT_TRUE(inflateInPieces(bomb, 16384, out, size_t{1} << 20));
    EXPECT_EQ(out.bytes, uint64_t{64} << 20);

    Collector none;
    EXPECT_TRUE(inflateInPieces("", 1, none)) << "a reply without a body";
}

TEST(ZipStatusText, NamesEachStatus) {
    EXPECT_EQ(zlibStatusText(Z_NEED_DICT, nullptr), "Dictionary Needed.");
    EXPECT_EQ(zlibStatusText(Z_BUF_ERROR, "x"), "Buffer Error. Message x");
    EXPECT_EQ(zlibStatusText(9, nullptr), "Unknown zlib status: 9.");
}

} // namespace
} // namespace parvo
