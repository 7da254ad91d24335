/*
 * Writes shader texts and binaries below the log folder, controlled by a setting that is read on
 * every call. A failed write is logged at debug level and not reported to the caller.
 */
#include "engine/shader/ShaderDump.h"

#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/shader/ShaderSettings.h"

namespace morvane {

Path shaderDumpFolder() {
    return Path(PathRoot::LogDirectory, "shader-dump");
}

void dumpShaderFile(std::string_view folder, std::string_view fileName, std::string_view content) {
    if (!settings::writeShaderSource.get()) return;
    const Path path = shaderDumpFolder() / folder / fileName;
    if (!replaceFile(path, content)) logDebug("Cannot write shader dump {}", path);
}

} // namespace morvane
