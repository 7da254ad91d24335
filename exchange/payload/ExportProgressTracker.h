#pragma once

#include "exchange/options/ExportOptions.h"

#include "engine/core/Log.h"
#include "engine/core/progress/StagedProgressTracker.h"

#include <memory>
#include <mutex>
#include <vector>

namespace morvane {
class File;
class PendingFile;
} // namespace morvane

namespace meshio {

/// Copies every log line, from any thread, into one file while it is attached to the logger.
class SimpleMeshIOSink final : public morvane::LogSink {
public:
    /// Attaches at once; a null file makes a sink that drops every line.
    explicit SimpleMeshIOSink(std::unique_ptr<morvane::File> file);
    /// Detaches, then closes the file.
    ~SimpleMeshIOSink() override;

    void write(morvane::LogLevel level, char* text, int length, int capacity) override;
    /// A line could not be written, or the file was never there: what the file holds is not the whole log.
    bool lostLines() const;

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<morvane::File> m_file;
    bool m_lost = false;
};

MORVANE_NAMED_ENUM(ExportStage, int32_t, CreatePayload, Decimate, Unwrap, CreateStage, SaveToFileFormat);

/// The stages of one export, weighted by the work that its options call for. With the dump option on, the export's
/// log lines also go to a text file beside the destination, from `beginExport` until `endExport` or the tracker's end.
class ExportProgressTracker : public morvane::StagedProgressTracker {
public:
    using Stage = ExportStage;

    /// The default options.
    ExportProgressTracker();
    explicit ExportProgressTracker(const ExportOptions& options);
    /// Ends the export when nobody did.
    ~ExportProgressTracker() override;

    /// Opens the dump when the options ask for one and logs the options. The export calls it when it starts running,
    /// so that exports waiting in a queue do not write into each other's dumps.
    void beginExport();
    void beginStage(Stage stage, std::shared_ptr<ProgressTracker> child = nullptr) {
        StagedProgressTracker::beginStage(int(stage), std::move(child));
    }
    /// Logs "Export finished" and closes the dump, once. A batch that keeps the trackers of its exports until it
    /// ends calls it as each export ends, so that the next export's lines stay out of this one's dump.
    void endExport();
    /// Closes the dump and deletes it, for an export that wrote nothing; the dump of an earlier export stays.
    void discardDump();

    /// The destination with ".txt" added to its extension.
    static morvane::Path dumpPath(const morvane::Path& destination);
    static std::vector<float> stageWeights(const ExportOptions& options);

private:
    ExportOptions m_options;
    bool m_begun = false, m_ended = false;
    std::unique_ptr<SimpleMeshIOSink> m_sink;
    /// Where the sink writes until the export ends.
    std::unique_ptr<morvane::PendingFile> m_dump;
};

} // namespace meshio
