#include "editor/files/container/DocumentContainer.h"
#include "editor/files/container/JsonExtent.h"

#include "engine/core/File.h"
#include "engine/core/JsonNesting.h"
#include "engine/core/Log.h"
#include "engine/platform/NativeFileSystem.h"
#include "engine/platform/SystemInfo.h"

#include <zip.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <memory>

namespace zq {
namespace {

constexpr const char* kErrorReadingScene = "File.ErrorReadingScene";
/// The most that deflating can shrink data by.
constexpr zip_uint64_t kMaxDeflateRatio = 1032;
/// Far deeper than any subfile that the writer makes, whose values nest a few levels down, and shallow enough for the
/// JSON library, which copies and writes out values by recursion.
constexpr int kDeepestJsonNesting = 64;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

struct SourceFreer {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFreer>;

std::string errorText(zip_error_t& error) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

/// A container is a ZIP file when a file is there.
bool isZipContainer(const Path& container) {
    return container.isFile();
}

/// An archive being read, and the registered bytes that it reads when it is held in memory.
struct ReadArchive {
    std::unique_ptr<File> memory;
    Archive zip;

    zip_t* get() const { return zip.get(); }
};

/// Opens a ZIP that is registered in memory, reading its bytes where they are.
ResultOf<ReadArchive> openArchiveInMemory(const Path& zip) {
    ReadArchive archive{.memory = zip.open(OpenMode::Read)};
    if (!archive.memory) return Result::internalError("not registered");
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(archive.memory->map(), zip_uint64_t(archive.memory->size()), 0, &error);
    if (!source) return Result::internalErrorFmt("{}", errorText(error));
    archive.zip.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive.zip) {
        zip_source_free(source);
        return Result::internalErrorFmt("{}", errorText(error));
    }
    zip_error_fini(&error);
    return archive;
}

/// Opens a ZIP for reading after checking that its directory agrees with its local headers.
ResultOf<ReadArchive> openArchive(const Path& zip) {
    if (zip.root() == PathRoot::InMemory) return openArchiveInMemory(zip);
    const auto status = morvane::platform::fileStatus(zip.toString());
    if (!status || !status->isRegularFile) return Result::internalError("not a regular file");
    int code = 0;
    ReadArchive archive{.zip = Archive(zip_open(zip.toString().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code))};
    if (archive.zip) return archive;
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    return Result::internalErrorFmt("{}", errorText(error));
}

/// Whether a compressed entry of `statedBytes` expands to no more than its content accounts for, found by reading it
/// through in pieces.
Result checkExpansion(zip_t& archive, zip_uint64_t index, zip_uint64_t statedBytes, const SubfileExtent& extent) {
    const Entry entry(zip_fopen_index(&archive, index, 0));
    if (!entry) return Result::internalError(zip_strerror(&archive));
    bool failed = false;
    const auto read = [&](std::span<std::byte> into) -> size_t {
        size_t done = 0;
        while (!failed && done < into.size()) {
            const zip_int64_t count = zip_fread(entry.get(), into.data() + done, into.size() - done);
            failed = count < 0;
            if (count <= 0) break;
            done += size_t(count);
        }
        return done;
    };
    const std::optional<uint64_t> largest = extent(read);
    if (failed) return Result::internalError(zip_file_strerror(entry.get()));
    if (!largest) return Result::internalErrorFmt("compressed entry of {} bytes is not of its kind", statedBytes);
    if (statedBytes > *largest)
        return Result::internalErrorFmt("compressed entry states {} bytes where its content takes at most {}",
                                        statedBytes, *largest);
    return {};
}

/// What an entry whose content no reader bounds may state: the bytes it inflates to, counted a piece at a time.
std::optional<uint64_t> inflatedSize(const std::function<size_t(std::span<std::byte>)>& read) {
    std::array<std::byte, 1 << 16> piece;
    uint64_t total = 0;
    for (size_t count = 0; (count = read(piece)) > 0;)
        total += count;
    return total;
}

/// The bytes of one entry, read with one allocation that the archive's own size bounds.
ResultOf<Bytes> readZipEntry(const Path& zip, std::string_view name, const SubfileExtent& extent) {
    TRY_ASSIGN(const ReadArchive archive, openArchive(zip));
    const zip_int64_t index = zip_name_locate(archive.get(), std::string(name).c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return Result::internalError("no such entry");

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        !(stat.valid & ZIP_STAT_COMP_METHOD))
        return Result::internalError(zip_strerror(archive.get()));
    // This program stores its entries, but other tools may have deflated them; either way the archive's own size
    // bounds what an entry may claim.
    const bool stored = stat.comp_method == ZIP_CM_STORE && stat.size == stat.comp_size;
    const bool deflated = stat.comp_method == ZIP_CM_DEFLATE && stat.size <= stat.comp_size * kMaxDeflateRatio;
    if (!(stat.valid & ZIP_STAT_COMP_SIZE) || stat.comp_size > zip.fileSize() || !(stored || deflated))
        return Result::internalErrorFmt("entry of {} bytes in {}, method {}", stat.size, stat.comp_size,
                                        stat.comp_method);
    // No subfile can be held whole in more memory than the machine has.
    if (const auto memory = morvane::platform::memoryInfo(); memory && stat.size > memory->physicalTotal)
        return Result::internalErrorFmt("entry of {} bytes, more than the {} bytes of memory", stat.size,
                                        memory->physicalTotal);
    // A size that deflating could reach is not yet one that the entry holds: a file of two megabytes may state two
    // gigabytes, which are held before the first read finds that they are not there.
    if (deflated) TRY(checkExpansion(*archive.get(), zip_uint64_t(index), stat.size, extent ? extent : inflatedSize));

    Bytes bytes(stat.size);
    const Entry entry(zip_fopen_index(archive.get(), zip_uint64_t(index), 0));
    if (!entry) return Result::internalError(zip_strerror(archive.get()));
    size_t done = 0;
    while (done < bytes.size()) {
        const zip_int64_t count = zip_fread(entry.get(), bytes.data() + done, bytes.size() - done);
        if (count <= 0) return Result::internalError(zip_file_strerror(entry.get()));
        done += size_t(count);
    }
    // Reading past the end makes libzip compare the checksum.
    std::byte probe;
    if (zip_fread(entry.get(), &probe, 1) != 0) return Result::internalError(zip_file_strerror(entry.get()));
    return bytes;
}

ResultOf<Bytes> readFolderSubfile(const Path& folder, std::string_view name) {
    const std::string path = (folder / name).toString();
    const auto status = morvane::platform::fileStatus(path);
    if (!status || !status->isRegularFile || morvane::platform::isLink(path))
        return Result::internalError("not a regular file");
    const std::unique_ptr<File> file = (folder / name).open(OpenMode::Read);
    if (!file) return Result::internalError("cannot open");
    const int64_t byteCount = file->size();
    if (byteCount < 0) return Result::internalError("cannot size");
    Bytes bytes(static_cast<size_t>(byteCount));
    if (!file->readExactly(bytes)) return Result::internalError("cannot read");
    return bytes;
}

/// Copies what a libzip source holds into a new file, a piece at a time.
Result writeSourceToFile(zip_source_t& source, const Path& path) {
    constexpr size_t kPieceBytes = 1 << 22;
    const std::unique_ptr<File> output = path.open(OpenMode::Write);
    if (!output) return LocId::format("Error.CannotWrite_s", path.toString());
    if (zip_source_open(&source) != 0) return Result::internalError("zip: cannot read the archive back");
    Bytes piece(kPieceBytes);
    bool written = true;
    zip_int64_t count = 0;
    while (written && (count = zip_source_read(&source, piece.data(), piece.size())) > 0)
        written = output->writeAll(std::span(piece).first(size_t(count)));
    zip_source_close(&source);
    if (!output->close() || !written || count < 0) return LocId::format("Error.CannotWrite_s", path.toString());
    return {};
}

} // namespace

bool isSubfileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == name.npos;
}

Result zipFolder(const Path& zip, const Path& folder) {
    if (folder.root() == PathRoot::InMemory || !folder.isDirectory())
        return Result::internalErrorFmt("zip: {} is not a folder", folder);
    // An archive already there is added to, not replaced.
    std::string existing;
    if (zip.exists()) {
        if (!zip.isFile()) return Result::internalErrorFmt("zip: {} is not a file", zip);
        std::optional<std::string> bytes = zip.readAll();
        if (!bytes) return LocId::format("Error.CannotWrite_s", zip.toString());
        existing = std::move(*bytes);
    }
    // The archive is built in memory, and libzip reads each file as it packs it, so that the document is held once.
    zip_error_t error;
    zip_error_init(&error);
    Source buffer(zip_source_buffer_create(existing.empty() ? nullptr : existing.data(), existing.size(), 0, &error));
    if (!buffer) return Result::internalErrorFmt("zip: {}", errorText(error));
    Archive archive(zip_open_from_source(buffer.get(), existing.empty() ? ZIP_TRUNCATE : ZIP_CHECKCONS, &error));
    if (!archive) return Result::internalErrorFmt("zip: {}", errorText(error));
    // The archive now owns one reference, and the buffer's holder another, to read the result after closing.
    zip_source_keep(buffer.get());
    zip_error_fini(&error);

    for (const Path& file : folder.listFiles()) {
        const std::string name = file.filename();
        const std::string path = file.toString();
        if (morvane::platform::isLink(path)) return Result::internalErrorFmt("zip: {} is a link", name);
        zip_source_t* source = zip_source_file(archive.get(), path.c_str(), 0, -1);
        const zip_int64_t index = source ? zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            return Result::internalErrorFmt("zip: {}", zip_strerror(archive.get()));
        }
        if (zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_STORE, 0) != 0)
            return Result::internalErrorFmt("zip: {}", zip_strerror(archive.get()));
    }
    if (zip_close(archive.get()) != 0) return Result::internalErrorFmt("zip: {}", zip_strerror(archive.get()));
    archive.release();
    TRY(writeSourceToFile(*buffer, zip));
    // The folder was only there to be packed; one that cannot be deleted does not undo the pack.
    folder.remove();
    return {};
}

ResultOf<std::vector<std::string>> listSubfiles(const Path& container) {
    std::vector<std::string> names;
    if (!isZipContainer(container)) {
        if (!container.isDirectory()) return LocId(kErrorReadingScene);
        for (const Path& file : container.listFiles())
            names.push_back(file.filename());
        return names;
    }
    const auto archive = openArchive(container);
    if (!archive) {
        logSevere("Cannot open {}: {}", container, archive.error().text());
        return LocId(kErrorReadingScene);
    }
    const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
    for (zip_int64_t index = 0; index < count; ++index)
        if (const char* name = zip_get_name(archive->get(), zip_uint64_t(index), ZIP_FL_ENC_RAW)) names.push_back(name);
    std::ranges::sort(names);
    return names;
}

ResultOf<Bytes> readSubfile(const Path& container, std::string_view name, const SubfileExtent& extent) {
    // A name that is more than one plain component could lead out of a folder: it is a subfile that cannot be read.
    if (!isSubfileName(name)) {
        if (isZipContainer(container))
            logSevere("MZ error {} getting subfile {} from file", "not a plain name", name);
        else
            logSevere("Error getting subfile {} from dir: not a plain name", name);
        return LocId(kErrorReadingScene);
    }
    if (isZipContainer(container)) {
        auto bytes = readZipEntry(container, name, extent);
        if (!bytes) logSevere("MZ error {} getting subfile {} from file", bytes.error().text(), name);
        return bytes.ok() ? std::move(bytes) : ResultOf<Bytes>(LocId(kErrorReadingScene));
    }
    auto bytes = readFolderSubfile(container, name);
    if (!bytes) logSevere("Error getting subfile {} from dir: {}", name, bytes.error().text());
    return bytes.ok() ? std::move(bytes) : ResultOf<Bytes>(LocId(kErrorReadingScene));
}

ResultOf<nlohmann::json> readJsonSubfile(const Path& container, std::string_view name) {
    // A compressed text is bounded by what its values take, as a layer is by its blocks.
    TRY_ASSIGN(const Bytes bytes, readSubfile(container, name, largestJsonSize));
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    if (jsonNestingDepth(std::string_view(begin, bytes.size())) > kDeepestJsonNesting) {
        logSevere("Error parsing {}: its values nest deeper than {} levels", name, kDeepestJsonNesting);
        return LocId(kErrorReadingScene);
    }
    try {
        return nlohmann::json::parse(begin, begin + bytes.size());
    } catch (const nlohmann::json::parse_error& error) {
        logSevere("Error parsing {}: {}", name, error.what());
        return LocId(kErrorReadingScene);
    }
}

Result writeJsonFile(const Path& file, const nlohmann::json& value) {
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::unique_ptr<File> output = file.open(OpenMode::Write);
    if (!output) return Result::internalErrorFmt("Cannot open {}", file.toString());
    return writeAndClose(*output, file, std::as_bytes(std::span(text)));
}

Result writeAndClose(File& output, const Path& file, std::span<const std::byte> bytes) {
    const bool written = output.writeAll(bytes);
    if (!output.close() || !written) return LocId::format("Error.CannotWrite_s", file.toString());
    return {};
}

Result writeNewFile(const Path& file, std::span<const std::byte> bytes) {
    const std::unique_ptr<File> output = file.open(OpenMode::Write);
    if (!output) return LocId::format("Error.CannotWrite_s", file.toString());
    return writeAndClose(*output, file, bytes);
}

} // namespace zq
