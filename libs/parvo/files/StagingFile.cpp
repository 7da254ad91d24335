#include "libs/parvo/files/StagingFile.h"

#include <algorithm>
#include <string_view>

#include "engine/platform/NativeFileSystem.h"

namespace parvo {

namespace {

using morvane::platform::FileClaim;

constexpr const char* kContinuedSuffix = ".partial";
/// Fresh names tried for a download that stages under a name of its own.
constexpr int kFreshNameAttempts = 16;
/// A fresh name's suffix: eight upper-case hexadecimal digits.
constexpr size_t kFreshSuffixLength = 8;

bool isFreshSuffix(std::string_view suffix) {
    return suffix.size() == kFreshSuffixLength &&
           std::ranges::all_of(suffix, [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

/// Removes the staging files under fresh names of `target` that no download claims any more: those of a download
/// whose process was killed, which no later download continues. A claimed one is another download's, still running.
void removeAbandonedStagingFiles(const std::string& target, const std::string& own) {
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    const std::string prefix =
        (slash == std::string::npos ? target : target.substr(slash + 1)) + kContinuedSuffix + "-";
    for (const auto& entry : morvane::platform::listDirectory(folder)) {
        if (entry.isDirectory || entry.isLink || !entry.name.starts_with(prefix) ||
            !isFreshSuffix(std::string_view(entry.name).substr(prefix.size())))
            continue;
        const std::string path = (slash == std::string::npos ? std::string() : folder) + entry.name;
        if (path == own) continue;
        // Removed while claimed, so that no download takes it up in between.
        const FileClaim claim(path);
        if (claim.outcome() == FileClaim::Outcome::Claimed) morvane::platform::removeFile(path);
    }
}

} // namespace

StagingFile::StagingFile(const std::string& target) : m_path(target + kContinuedSuffix) {
    m_claim = std::make_unique<FileClaim>(m_path);
    const FileClaim::Outcome outcome = m_claim->outcome();
    // A file that cannot be claimed, on a file system without locks or in a folder that cannot be written, keeps the
    // name that a later run continues; the download reports what it cannot write.
    if (outcome == FileClaim::Outcome::Unavailable) return;
    if (outcome != FileClaim::Outcome::Claimed) {
        m_continuable = false;
        for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
            m_path = target + kContinuedSuffix + "-" + morvane::platform::randomNameSuffix();
            m_claim = std::make_unique<FileClaim>(m_path);
            if (m_claim->outcome() != FileClaim::Outcome::HeldElsewhere) break;
        }
    }
    removeAbandonedStagingFiles(target, m_path);
}

StagingFile::~StagingFile() {
    if (!m_claim->names(m_path)) return;
    const auto status = morvane::platform::fileStatus(m_path);
    if (status && status->size == 0) morvane::platform::removeFile(m_path);
}

} // namespace parvo
