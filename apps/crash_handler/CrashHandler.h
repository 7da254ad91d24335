#pragma once

#include <optional>
#include <string>

#include "engine/crash/CrashDatabase.h"
#include "engine/crash/HandlerConfig.h"
#include "engine/platform/CrashCapture.h"

namespace morvane::crash {

/// The handler's work for one program: dumping it when it crashes, asking the user, and uploading what they sent.
class CrashHandler {
public:
    CrashHandler(HandlerConfig config, CrashDatabase database);

    /// Writes the report of a crash and answers the crashed thread; the report, or none when no dump was written.
    std::optional<CrashReport> capture(const platform::FaultReport& fault, int link);
    /// Shows the window for the report. "Send report" queues it, anything else deletes it.
    bool askUser(const CrashReport& report);
    /// Uploads a queued report when an address is configured and the user allows it; on success the report is
    /// completed and the window posts the user's description.
    bool upload(const CrashReport& report);
    /// The reports that earlier runs queued and could not upload.
    void retryQueued();

private:
    int runWindow(const std::vector<std::string>& arguments) const;
    /// An address to upload to, and the user's consent to uploads.
    bool hasCrashService() const;

    HandlerConfig m_config;
    CrashDatabase m_database;
};

} // namespace morvane::crash
