#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"

namespace zq {

/// How a save picks its file.
struct SaveRequest {
    /// Ask for a file even when the document has one.
    bool saveAs = false;
    /// Show the save dialog in the headset too, where a document without a file otherwise goes to a free name beside
    /// the others, since the desktop's dialog cannot be seen there.
    bool forceDialog = false;
};

/// What the interface may ask of the editor core beyond a signal. Requests are carried out at the start of the next
/// frame, so that nothing the interface still draws is replaced under it. Main thread.
class DocumentCommands {
public:
    /// Replaces the document's file, or the file that the user picks when the document has none or `saveAs` asks.
    /// False when it was cancelled or failed, which has been reported.
    virtual bool saveDocument(SaveRequest request) = 0;
    /// Saves as `saveDocument` does, and then does `then`, if any; nothing more when the save was cancelled or failed.
    /// A save that has to wait, for a scene that is still coming in or for the user's word about its file, does `then`
    /// once it has been made.
    virtual void saveDocumentThen(SaveRequest request, std::function<void(DocumentCommands&)> then) {
        if (saveDocument(request) && then) then(*this);
    }
    /// Saves to the file that the last save was stopped at, for having changed on disk since the editor read or wrote
    /// it, being read-only, having another name or having lost its folder, once the user has said to. False as for
    /// `saveDocument`.
    virtual bool replaceChangedFile() = 0;
    /// Without a path the user picks one. Unsaved work is dropped: ask first.
    virtual void requestOpenDocument(std::optional<Path> path) = 0;
    /// Unsaved work is dropped: ask first.
    virtual void requestNewDocument() = 0;
    virtual void requestExit(std::string_view reason) = 0;

protected:
    ~DocumentCommands() = default;
};

/// The document that the user chose to open, from the recent list or the command line, until it is opened.
std::optional<Path>& chosenDocumentPath();

} // namespace zq
