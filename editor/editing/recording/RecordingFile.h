#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/document/forms/SculptCommand.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"

// The sculpt recording file: one line of JSON, whose objects have their keys in byte order, naming the scene that was
// open and listing the commands in the order they were issued. Floats are written widened to double, so they read
// back exactly.

namespace zq {

struct SculptRecording {
    /// Empty when the document had no file.
    Path scene;
    std::vector<SculptCommand> commands;
};

/// A file larger than this is refused unread: parsing holds several times the text in memory.
inline constexpr int64_t kLargestRecordingFile = int64_t{256} << 20;

/// As "varianttype" names it: "Union", "Subtract", ...
std::string_view commandKindName(const SculptCommand& command);
/// The default command of the kind, or nothing for a name that is none of the eleven; names are compared exactly.
std::optional<SculptCommand> commandFromKindName(std::string_view name);

/// "sculptrec.zqrec" for an empty scene, else the scene's stem and ".zqrec", in the log folder; a name that is taken
/// gives way to "stem 000.zqrec", "stem 001.zqrec", ...
Path recordingFilePath(const Path& scene);

/// The document's text. Throws nlohmann's exceptions for a text that is not UTF-8.
std::string recordingText(const SculptRecording& recording);
/// Reads a whole document. Throws for a damaged one, and for any value that playback could not use as it stands:
/// a wrong type, a missing key, a number out of its field's range or not finite.
SculptRecording parseRecording(std::string_view text);

/// Writes the whole text beside `path` and then puts it in its place: after a failure nothing is at `path`, or what
/// was there before.
Result writeRecordingFile(const Path& path, const SculptRecording& recording);
/// Fails, with the reason, for a file that cannot be read or is damaged as `parseRecording` says.
ResultOf<SculptRecording> readRecordingFile(const Path& path);

} // namespace zq
