/*
 * Holds read descriptors open in one process-wide table, so that an extracted file can still be
 * copied after it has gone from the disk. Copying turns to the table only when the source path no
 * longer exists. One mutex guards the map and the queue, which hold the same paths.
 */
#include "editor/files/container/ExtractedFiles.h"

#include "editor/files/container/DocumentContainer.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace zq {
namespace {

/// A share of the process's descriptors; beyond it the oldest are closed, and their files are safe only on the disk.
constexpr size_t kMaxKeptFiles = 256;

struct KeptFiles {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<File>> files;
    /// Oldest first.
    std::deque<std::string> order;
};

KeptFiles& keptFiles() {
    static KeptFiles kept;
    return kept;
}

} // namespace

void keepExtractedFile(const Path& file) {
    std::unique_ptr<File> open = file.open(OpenMode::Read, ShareMode::ShareRead);
    if (!open) return;
    KeptFiles& kept = keptFiles();
    const std::lock_guard lock(kept.mutex);
    // A path kept again gets the new descriptor but its old place in the queue, so it is queued
    // once; a 257th distinct path evicts one.
    if (kept.files.insert_or_assign(file.toString(), std::move(open)).second) kept.order.push_back(file.toString());
    while (kept.order.size() > kMaxKeptFiles) {
        kept.files.erase(kept.order.front());
        kept.order.pop_front();
    }
}

void dropExtractedFile(const Path& file) {
    {
        KeptFiles& kept = keptFiles();
        const std::lock_guard lock(kept.mutex);
        if (kept.files.erase(file.toString())) std::erase(kept.order, file.toString());
    }
    file.deleteFile();
}

bool copySourceFile(const Path& source, const Path& target) {
    if (source.exists()) return source.copyTo(target);
    KeptFiles& kept = keptFiles();
    // Held until the copy is written: another thread could otherwise evict the `File` or move its
    // read position.
    const std::lock_guard lock(kept.mutex);
    const auto found = kept.files.find(source.toString());
    if (found == kept.files.end()) return false;
    File& file = *found->second;
    const int64_t size = file.size();
    Bytes bytes(size > 0 ? size_t(size) : 0);
    // An earlier copy leaves the position at the end, hence the seek.
    if (size < 0 || !file.seek(SeekOrigin::Begin, 0) || !file.readExactly(bytes)) return false;
    logWarning("{} has gone from the disk; saving the copy that was kept open", source);
    return writeNewFile(target, bytes).ok();
}

} // namespace zq
