#include "libs/parvo/files/StagingFile.h"

#include "engine/platform/NativeFileSystem.h"

namespace parvo {

namespace {

using morvane::platform::FileClaim;

constexpr const char* kContinuedSuffix = ".partial";
/// Fresh names tried for a download that stages under a name of its own.
constexpr int kFreshNameAttempts = 16;

} // namespace

StagingFile::StagingFile(const std::string& target) : m_path(target + kContinuedSuffix) {
    m_claim = std::make_unique<FileClaim>(m_path);
    const FileClaim::Outcome outcome = m_claim->outcome();
    // A file that cannot be claimed, on a file system without locks or in a folder that cannot be written, keeps the
    // name that a later run continues; the download reports what it cannot write.
    if (outcome == FileClaim::Outcome::Claimed || outcome == FileClaim::Outcome::Unavailable) return;
    m_continuable = false;
    for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
        m_path = target + kContinuedSuffix + "-" + morvane::platform::randomNameSuffix();
        m_claim = std::make_unique<FileClaim>(m_path);
        if (m_claim->outcome() != FileClaim::Outcome::HeldElsewhere) return;
    }
}

StagingFile::~StagingFile() {
    if (!m_claim->names(m_path)) return;
    const auto status = morvane::platform::fileStatus(m_path);
    if (status && status->size == 0) morvane::platform::removeFile(m_path);
}

} // namespace parvo
