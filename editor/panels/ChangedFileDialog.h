#pragma once

#include <functional>

#include "engine/core/LocId.h"
#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"

namespace zq {

class DocumentCommands;

/// Whether a save refused with `refusal` waits for the user's word: the file changed on disk since the editor last
/// read or wrote it, it is read-only, it has another name, or its folder is gone.
bool isQuestionForUser(const LocId& refusal);

/// Asks, in the next frame, what to do with a save that `refusal` stopped: save all the same, save under another
/// name, or leave it. What was to follow the save, such as quitting, follows the save that the answer makes, and is
/// dropped with the save when the user leaves it. Main thread.
void askAboutChangedFile(const Path& file, const LocId& refusal, std::function<void(DocumentCommands&)> then = {});

} // namespace zq
