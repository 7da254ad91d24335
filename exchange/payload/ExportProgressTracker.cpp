#include "exchange/payload/ExportProgressTracker.h"

#include "exchange/options/ExportOptionsJson.h"

#include "engine/core/File.h"
#include "engine/core/PendingFile.h"

#include <utility>

namespace meshio {
namespace {

std::vector<morvane::LocId> exportMessages() {
    return {"File.ExportProgress.CreatePayload", "File.ExportProgress.Decimate", "File.ExportProgress.Unwrap",
            "File.ExportProgress.CreateStage", "File.ExportProgress.SaveToFileFormat"};
}

std::vector<std::string> exportStageNames() {
    const auto names = morvane::enumTable<ExportStage>().names();
    return {names.begin(), names.end()};
}

} // namespace

SimpleMeshIOSink::SimpleMeshIOSink(std::unique_ptr<morvane::File> file) : m_file(std::move(file)), m_lost(!m_file) {
    morvane::Logger::attachSink(*this);
}

SimpleMeshIOSink::~SimpleMeshIOSink() {
    detachSink();
}

void SimpleMeshIOSink::write(morvane::LogLevel, char* text, int length, int) {
    const std::lock_guard lock(m_mutex);
    if (!m_file) return;
    // A dump that cannot be written is dropped: the export itself must not fail for it.
    if (!m_file->writeAll(std::string_view(text, size_t(length))) || !m_file->writeAll("\n")) {
        m_file.reset();
        m_lost = true;
    }
}

bool SimpleMeshIOSink::lostLines() const {
    const std::lock_guard lock(m_mutex);
    return m_lost;
}

std::vector<float> ExportProgressTracker::stageWeights(const ExportOptions& options) {
    if (options.fileFormat == FileFormat::vdb) return {5, 0, 0, 75, 20};
    const bool raw = options.topology == ExportTopology::RawMesh;
    const bool uv = options.enableUv.value_or(false);
    return {1, raw ? 0.0f : 10.0f, uv ? 20.0f : 0.0f, raw ? 3.0f : 1.0f, raw ? 4.0f : 1.0f};
}

morvane::Path ExportProgressTracker::dumpPath(const morvane::Path& destination) {
    return destination.withExtension(destination.extension() + ".txt");
}

ExportProgressTracker::ExportProgressTracker() : ExportProgressTracker(ExportOptions()) {}

ExportProgressTracker::ExportProgressTracker(const ExportOptions& options)
    : StagedProgressTracker(stageWeights(options), exportMessages(), exportStageNames()), m_options(options) {}

ExportProgressTracker::~ExportProgressTracker() {
    endExport();
}

void ExportProgressTracker::endExport() {
    if (m_begun && !std::exchange(m_ended, true)) morvane::logInfo("Export finished");
    const bool whole = m_sink && !m_sink->lostLines();
    m_sink.reset();
    // A dump that cannot take its place is dropped, as one that cannot be written: a dump cut short does not take
    // the place of the whole one of an earlier export.
    if (m_dump && whole) static_cast<void>(m_dump->commit());
    m_dump.reset();
}

void ExportProgressTracker::beginExport() {
    if (m_begun) return;
    m_begun = true;
    if (m_options.dumpSettingsAndStatsToFile.value_or(false) && m_options.path) {
        // Written beside the dump of an earlier export, which it replaces when the export ends; a failed export's
        // dump is discarded and the earlier one stays.
        m_dump = std::make_unique<morvane::PendingFile>(dumpPath(*m_options.path));
        m_sink = std::make_unique<SimpleMeshIOSink>(m_dump->path().open(morvane::OpenMode::Write));
    }
    morvane::logInfo("Starting mesh export with options: {}", exportOptionsText(m_options));
}

void ExportProgressTracker::discardDump() {
    m_sink.reset();
    m_dump.reset();
}

} // namespace meshio
