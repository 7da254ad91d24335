#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <boost/numeric/conversion/cast.hpp>

#include "libs/parvo/core/Digest.h"
#include "libs/parvo/core/Error.h"
#include "libs/parvo/data/DataSink.h"
#include "libs/parvo/data/DataSource.h"
#include "libs/parvo/files/PlatformFileStream.h"
#include "libs/parvo/tests/ParvoLogCapture.h"
#include "libs/parvo/transfer/ClientCallbackHandler.h"

namespace parvo {
namespace {

/// Stands in for the client at the callback handler's boundary: it serves a body and collects one.
class RecordingHandler final : public ClientCallbackHandler {
public:
    RecordingHandler() : ClientCallbackHandler(nullptr, {}, nullptr) {}

    void invokeResponseBodyCallback(uint64_t offset, const void* data, uint64_t length) override {
        offsets.push_back(offset);
        received.append(static_cast<const char*>(data), length);
    }
    void invokeRequestBodyContentLengthCallback(uint64_t* length) override { *length = body.size(); }
    void invokeRequestBodyCallback(uint64_t offset, void* buffer, uint64_t* count, uint64_t capacity) override {
        const uint64_t n = std::min<uint64_t>({capacity, body.size() - offset, piece});
        std::memcpy(buffer, body.data() + offset, n);
        *count = n;
    }
    void invokeProgressCallback(uint64_t bytes, bool) override { progress += bytes; }

    std::string body;
    uint64_t piece = UINT64_MAX;
    std::string received;
    std::vector<uint64_t> offsets;
    uint64_t progress = 0;
};

std::string readAll(DataSource& source, uint64_t bufferSize, std::vector<uint64_t>* sizes = nullptr) {
    std::string out;
    std::vector<char> buffer(bufferSize, '\x7F');
    while (source.hasMoreData()) {
        uint64_t delivered = 0;
        EXPECT_TRUE(source.read(buffer.data(), bufferSize, delivered));
        if (delivered == 0) break;
        if (sizes) sizes->push_back(delivered);
        out.append(buffer.data(), delivered);
    }
    return out;
}

std::string gzip(const std::string& data) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

class DataFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        m_folder = std::filesystem::temp_directory_path() / ("parvo-data-" + std::to_string(random()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string file(const std::string& name, const std::string& content) {
        const std::string path = (m_folder / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path m_folder;
};

TEST(MemorySources, StringFormMemoryAndNullSourcesDeliverTheirBodies) {
    test::ParvoLogCapture log;
    auto string = makeStringSource("hello, world", "text/plain");
    EXPECT_EQ(readAll(*string, 5), "hello, world");
    EXPECT_EQ(string->getBytesRead(), string->getLength());
    EXPECT_EQ(string->getContentType(), "text/plain");
    EXPECT_EQ(string->getMD5(), getMD5ChecksumOfBuffer("hello, world", 12, true));
    uint64_t delivered = 99;
    char byte = 0;
    EXPECT_TRUE(string->read(&byte, 1, delivered));
    EXPECT_EQ(delivered, 0u) << "a read after the end delivers nothing";

    auto form = makeFormEncodedParametersSource("a=b%20c&d=e%20f+g");
    EXPECT_EQ(readAll(*form, 64), "a=b+c&d=e+f+g");
    EXPECT_EQ(form->getContentType(), "application/x-www-form-urlencoded");

    auto handler = std::make_shared<RecordingHandler>();
    handler->body = "client bytes";
    handler->piece = 5;
    auto memory = makeMemorySource(handler);
    EXPECT_EQ(memory->getLength(), 12u);
    EXPECT_EQ(readAll(*memory, 8), "client bytes");

    auto none = makeNullSource();
    EXPECT_FALSE(none->hasMoreData());
    EXPECT_EQ(none->getLength(), 0u);
}

TEST(MemorySources, MemorySourceZeroFillsWhatTheClientLeaves) {
    test::ParvoLogCapture log;
    auto handler = std::make_shared<RecordingHandler>();
    handler->body = "abc";
    auto memory = makeMemorySource(handler);
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    uint64_t delivered = 0;
    ASSERT_TRUE(memory->read(buffer, sizeof buffer, delivered));
    EXPECT_EQ(delivered, 3u);
    EXPECT_EQ(std::string(buffer, 8), std::string("abc\0\0\0\0\0", 8));
}

TEST_F(DataFiles, ByteRangeSourceReadsItsRangeInBuffers) {
    test::ParvoLogCapture log;
    std::mt19937 random(3);
    std::string content((5 << 20) + 100, '\0');
    for (auto& c : content)
        c = static_cast<char>(random());
    const std::string path = file("upload.bin", content);
    auto handler = std::make_shared<RecordingHandler>();
    const ParvoRange whole(0, content.size());
    auto chunk = makeByteRangeFileSource(handler, whole, path, ParvoRange(50, (5 << 20) + 1));
    std::vector<uint64_t> sizes;
    EXPECT_EQ(readAll(*chunk, 1 << 20, &sizes), content.substr(50, (5 << 20) + 1));
    EXPECT_EQ(sizes, (std::vector<uint64_t>{1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20, 1}));
    EXPECT_EQ(chunk->getBytesRead(), chunk->getLength());
    EXPECT_FALSE(chunk->isFirstRange());
    EXPECT_FALSE(chunk->isLastRange());
    EXPECT_EQ(chunk->getMD5(), makeFileSource(handler, path)->getMD5()) << "the digest is the whole file's";
    EXPECT_EQ(handler->progress, (5u << 20) + 1);

    auto last = makeByteRangeFileSource(handler, whole, path, ParvoRange(content.size() - 10, 10));
    EXPECT_TRUE(last->isLastRange());
    EXPECT_EQ(readAll(*last, 4), content.substr(content.size() - 10));
}

TEST_F(DataFiles, FileSourceReportsAMissingOrShrunkFile) {
    test::ParvoLogCapture log;
    auto handler = std::make_shared<RecordingHandler>();
    auto missing = makeFileSource(handler, (m_folder / "absent").string());
    EXPECT_FALSE(missing->hasMoreData());
    std::string message;
    EXPECT_EQ(missing->getError(message), PARVO_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(message.rfind("Invalid input stream", 0), 0u) << message;

    const std::string path = file("shrinks.bin", std::string(1000, 'a'));
    auto source = makeFileSource(handler, path);
    std::filesystem::resize_file(path, 10);
    char buffer[100];
    uint64_t delivered = 0;
    EXPECT_TRUE(source->read(buffer, sizeof buffer, delivered));
    EXPECT_EQ(delivered, 10u);
    delivered = 0;
    EXPECT_FALSE(source->read(buffer, sizeof buffer, delivered)) << "a file that ends early must not read as empty";
    EXPECT_EQ(source->getError(message), PARVO_ERROR_FILE_CHANGED);
}

/// The sources of an upload are made from the file as the upload found it: one emptied or cut short before its
/// request begins fails at once, for such a source has nothing left to read that could notice it.
TEST_F(DataFiles, ASourceOfAFileChangedSinceItsUploadStartedFailsBeforeItsFirstRead) {
    test::ParvoLogCapture log;
    auto handler = std::make_shared<RecordingHandler>();
    const std::string path = file("cut.bin", std::string(1000, 'a'));
    const auto started = morvane::platform::fileStatus(path);
    ASSERT_TRUE(started);
    std::string message;
    EXPECT_EQ(makeFileSource(handler, path, started)->getError(message), 0) << "unchanged: " << message;
    EXPECT_EQ(
        makeByteRangeFileSource(handler, ParvoRange(0, 1000), path, ParvoRange(500, 500), started)->getError(message),
        0)
        << "unchanged: " << message;

    for (const uint64_t size : {uint64_t{0}, uint64_t{400}}) {
        std::filesystem::resize_file(path, size);
        auto whole = makeFileSource(handler, path, started);
        EXPECT_EQ(whole->getError(message), PARVO_ERROR_FILE_CHANGED) << size;
        EXPECT_NE(message.find(path), std::string::npos) << message;
        auto chunk = makeByteRangeFileSource(handler, ParvoRange(0, 1000), path, ParvoRange(500, 500), started);
        EXPECT_EQ(chunk->getError(message), PARVO_ERROR_FILE_CHANGED) << size;
    }
}

std::vector<std::string> g_failedAssertions;

void recordFailedAssertion(bool holds, const char* assertion) {
    if (!holds) g_failedAssertions.emplace_back(assertion);
}

TEST_F(DataFiles, AnEmptyFileDeliversNothingAndItsRangeRaisesTheLengthAssertion) {
    test::ParvoLogCapture log;
    g_failedAssertions.clear();
    registerAssertCallback(&recordFailedAssertion);
    auto handler = std::make_shared<RecordingHandler>();
    const std::string path = file("empty.bin", "");
    auto whole = makeFileSource(handler, path);
    EXPECT_FALSE(whole->hasMoreData());
    EXPECT_EQ(whole->getLength(), 0u);
    EXPECT_EQ(whole->getBytesRead(), 0u);
    EXPECT_EQ(std::count(g_failedAssertions.begin(), g_failedAssertions.end(), "length > 0"), 0);

    auto range = makeByteRangeFileSource(handler, ParvoRange(0, 0), path, ParvoRange(0, 0));
    registerAssertCallback(nullptr);
    EXPECT_EQ(std::count(g_failedAssertions.begin(), g_failedAssertions.end(), "length > 0"), 1);
    EXPECT_FALSE(range->hasMoreData());
    EXPECT_EQ(range->getLength(), 0u);
    EXPECT_EQ(range->getBytesRead(), 0u);
    EXPECT_TRUE(log.contains("Bad range specified for resource of length: 0, startRange: 0 length 0"));
    char byte = 0;
    uint64_t delivered = 0;
    EXPECT_TRUE(range->read(&byte, 1, delivered));
    EXPECT_EQ(delivered, 0u);
}

std::vector<std::pair<bool, std::string>> g_writeChecks;

void recordWriteCheck(bool holds, const char* assertion) {
    if (std::string_view(assertion).starts_with("bytesWritten == dwBufferLen"))
        g_writeChecks.emplace_back(holds, assertion);
}

TEST_F(DataFiles, FileStreamsReportEachFailureByItsKindAndNeverAsSuccess) {
    test::ParvoLogCapture log;
    const struct {
        std::string path;
        parvo_error code;
    } outputs[] = {
        {(m_folder / "missing-folder" / "out.bin").string(), PARVO_ERROR_NO_PARENT_FOLDER},
        {(m_folder / std::string(300, 'n')).string(), PARVO_ERROR_PATH_TOO_LONG},
        {m_folder.string(), PARVO_ERROR_INVALID_OUTPUT_FILE},
    };
    for (const auto& [path, code] : outputs) {
        std::string reason = "the caller's cause";
        EXPECT_EQ(PARVOUtils::createOutputFile(path, reason), code) << path;
        EXPECT_EQ(reason, "Unable to create file: " + path + " Reason: the caller's cause");
    }

    // A write that the disk refuses part of the way fails, and says why; the check of a whole block is the
    // successful write's.
    g_writeChecks.clear();
    registerAssertCallback(&recordWriteCheck);
    PlatformFileOStream full("/dev/full", FileCreateMode::openExisting, FileShareMode::all);
    ASSERT_TRUE(full.isOpen());
    EXPECT_FALSE(full.WriteBlock(std::string(1 << 20, 'x').data(), 1 << 20));
    EXPECT_EQ(full.lastError(), FileErrorKind::diskFull);
    EXPECT_TRUE(g_writeChecks.empty());
    {
        PlatformFileOStream written(file("written.bin", ""), FileCreateMode::openExisting, FileShareMode::all);
        EXPECT_TRUE(written.WriteBlock("abc", 3));
    }
    registerAssertCallback(nullptr);
    const std::vector<std::pair<bool, std::string>> wholeBlock = {
        {true, "bytesWritten == dwBufferLen && \"Not all bytes were written, but no error\""}};
    EXPECT_EQ(g_writeChecks, wholeBlock);

    const std::string empty = file("empty.bin", "");
    {
        PlatformFileOStream stream(empty, FileCreateMode::openExisting, FileShareMode::all);
        EXPECT_TRUE(stream.setCurrentPosition(1000)) << "a position past the end is taken";
        EXPECT_EQ(std::filesystem::file_size(empty), 0u) << "and writes nothing";
        EXPECT_TRUE(stream.WriteBlock("z", 1));
    }
    EXPECT_EQ(std::filesystem::file_size(empty), 1001u);
    PlatformFileOStream notThere((m_folder / "absent").string(), FileCreateMode::truncateExisting, FileShareMode::all);
    EXPECT_FALSE(notThere.isOpen());
    EXPECT_EQ(notThere.lastError(), FileErrorKind::notFound);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "absent"));

    PlatformFileIStream input(empty, FileShareMode::readDelete);
    std::vector<char> buffer(16);
    uint64_t read = 0;
    EXPECT_THROW(input.ReadBlock(buffer.data(), uint64_t{1} << 32, read), boost::numeric::positive_overflow)
        << "a length beyond 32 bits is refused, not cut";
    PlatformFileIStream missing((m_folder / "absent").string(), FileShareMode::readDelete);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.lastError(), FileErrorKind::notFound);
    EXPECT_EQ(missing.Length(), 0u);
    EXPECT_FALSE(missing.ReadBlock(buffer.data(), buffer.size(), read));

    EXPECT_EQ(WindowsPARVOUtils::getMD5Checksum(file("nothing.bin", ""), false), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(WindowsPARVOUtils::getMD5Checksum((m_folder / "absent").string(), false), "");
    EXPECT_EQ(WindowsPARVOUtils::getMD5Checksum(m_folder.string(), false), "") << "a folder has no digest";
    uint64_t size = 0;
    int64_t modified = 0;
    ErrorPtr error;
    EXPECT_FALSE(PARVOUtils::getModificationTime((m_folder / "absent").string(), size, modified, error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PARVO_ERROR_INVALID_INPUT_FILE);
    EXPECT_EQ(PARVOUtils::ensureDirectory(m_folder.string()), m_folder.string());
    EXPECT_EQ(PARVOUtils::ensureDirectory(""), "");
}

TEST(MemorySinks, StringSinkKeepsTextUpToItsLimit) {
    test::ParvoLogCapture log;
    auto sink = makeStringStreamSink();
    sink->write("abc", 3);
    sink->reset();
    sink->write("def", 3);
    std::string text = "unset";
    sink->getContents(text);
    EXPECT_EQ(text, "abcdef") << "reset keeps what came before";
    EXPECT_FALSE(sink->error());

    const std::string big(1 << 20, 'x');
    for (int i = 0; i < 9; ++i)
        sink->write(big.data(), big.size());
    ASSERT_TRUE(sink->error());
    EXPECT_EQ(sink->error()->code(), PARVO_ERROR_TOO_MUCH_DATA);
    sink->getContents(text);
    EXPECT_LE(text.size(), kStringSinkLimit);
}

TEST(MemorySinks, MemorySinkReportsOffsetsAndIgnoresEmptyWrites) {
    test::ParvoLogCapture log;
    auto handler = std::make_shared<RecordingHandler>();
    auto sink = makeMemorySink(handler, 100);
    sink->write("abc", 3);
    sink->write(nullptr, 5);
    sink->write("x", 0);
    sink->write("de", 2);
    EXPECT_EQ(handler->received, "abcde");
    EXPECT_EQ(handler->offsets, (std::vector<uint64_t>{100, 103}));
    std::string text = "unset";
    sink->getContents(text);
    EXPECT_EQ(text, "unset");
}

TEST(MemorySinks, GzipSinkDecodesOrFailsWithTheCodeOfItsTarget) {
    test::ParvoLogCapture log;
    const std::string body = gzip(std::string(200'000, 'q') + "end");
    auto good = makeGzipFilteredSink(makeStringStreamSink());
    for (size_t at = 0; at < body.size(); at += 333)
        good->write(body.data() + at, std::min<size_t>(333, body.size() - at));
    good->finish();
    EXPECT_FALSE(good->error());
    std::string text;
    good->getContents(text);
    EXPECT_EQ(text, std::string(200'000, 'q') + "end");

    auto truncated = makeGzipFilteredSink(makeStringStreamSink());
    truncated->write(body.data(), body.size() / 2);
    EXPECT_FALSE(truncated->error());
    truncated->finish();
    ASSERT_TRUE(truncated->error());
    EXPECT_EQ(truncated->error()->code(), PARVO_ERROR_OPERATION);

    auto handler = std::make_shared<RecordingHandler>();
    auto trailing = makeGzipFilteredSink(makeMemorySink(handler, 0));
    const std::string withTrailer = body + "junk";
    trailing->write(withTrailer.data(), withTrailer.size());
    ASSERT_TRUE(trailing->error());
    EXPECT_EQ(trailing->error()->code(), PARVO_ERROR_OPERATION);

    auto bomb = makeGzipFilteredSink(makeStringStreamSink());
    const std::string compressed = gzip(std::string(size_t{64} << 20, '\0'));
    bomb->write(compressed.data(), compressed.size());
    bomb->finish();
    ASSERT_TRUE(bomb->error());
    EXPECT_EQ(bomb->error()->code(), PARVO_ERROR_TOO_MUCH_DATA) << "an inflated body beyond the text limit";
}

} // namespace
} // namespace parvo
