#include "editor/files/container/ExtractedFiles.h"

#include "editor/files/container/DocumentContainer.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"

#include <map>
#include <memory>
#include <mutex>

namespace zq {
namespace {

struct KeptFiles {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<File>> files;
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
    kept.files[file.toString()] = std::move(open);
}

void dropExtractedFile(const Path& file) {
    {
        KeptFiles& kept = keptFiles();
        const std::lock_guard lock(kept.mutex);
        kept.files.erase(file.toString());
    }
    file.deleteFile();
}

bool copySourceFile(const Path& source, const Path& target) {
    if (source.exists()) return source.copyTo(target);
    KeptFiles& kept = keptFiles();
    const std::lock_guard lock(kept.mutex);
    const auto found = kept.files.find(source.toString());
    if (found == kept.files.end()) return false;
    File& file = *found->second;
    const int64_t size = file.size();
    Bytes bytes(size > 0 ? size_t(size) : 0);
    if (size < 0 || !file.seek(SeekOrigin::Begin, 0) || !file.readExactly(bytes)) return false;
    logWarning("{} has gone from the disk; saving the copy that was kept open", source);
    return writeNewFile(target, bytes).ok();
}

} // namespace zq
