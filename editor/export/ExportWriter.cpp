/*
 * Passes the payload on to the writer of the chosen format and stops exceptions derived from
 * `std::exception` here, so that callers see such a failure as a `Result`.
 */
#include "editor/export/ExportWriter.h"

#include "engine/core/Assert.h"
#include "exchange/export/ExportByFormat.h"

namespace zq::exporter {

Result writeExportPayload(std::unique_ptr<meshio::Payload> payload, const meshio::ExportOptions& options,
                          const std::shared_ptr<meshio::ExportProgressTracker>& tracker) {
    try {
        return meshio::exportPayloadToFile(std::move(payload), options, tracker);
    } catch (const std::exception& error) {
        MORVANE_FAIL("export leaked an exception: {}", error.what());
        return Result::internalErrorFmt("{}", error.what());
    }
}

} // namespace zq::exporter
