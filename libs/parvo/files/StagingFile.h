#pragma once

#include <memory>
#include <string>

#include "engine/platform/FileClaim.h"

namespace parvo {

/// The file beside a download's target that the download is written to, claimed for one transfer while it lives. The
/// first download of a target claims TARGET.partial, which a later run continues. One that finds that name claimed by
/// another download, in this process or another, stages under a fresh name of its own, which no later run continues:
/// two downloads to one target never write into one file. Staging files under fresh names that no download claims any
/// more, left by a process that was killed, go when the next download of their target starts.
class StagingFile {
public:
    explicit StagingFile(const std::string& target);
    /// Gives the claim up; an empty staging file goes with it, as it holds nothing to continue.
    ~StagingFile();
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    const std::string& path() const { return m_path; }
    /// True for TARGET.partial, which a later download of the target continues.
    bool continuable() const { return m_continuable; }

private:
    std::string m_path;
    bool m_continuable = true;
    std::unique_ptr<morvane::platform::FileClaim> m_claim;
};

} // namespace parvo
