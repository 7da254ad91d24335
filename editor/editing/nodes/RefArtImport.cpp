#include "editor/editing/nodes/RefArtManager.h"

#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "engine/core/Path.h"
#include "engine/image/ImageFile.h"
#include "engine/resource/ResMan.h"

#include <cmath>

namespace zq {
namespace {

/// Where the first image of an import stands, in the space of reference images.
constexpr Vec3 kFirstPlace{0, 1500, 0};
/// Each image of one import stands this much further along than the one before it.
constexpr Vec3 kStep{0, 10, 10};
/// Each import starts this much further along z than the one before, and starts over after the wrap.
constexpr float kImportOffset = 10, kImportOffsetWrap = 200;

/// For the whole process, across documents.
float importOffset = 0;

/// The images stand upright, facing the user.
Pose placementOf(int32_t index, float offset) {
    const Quat upright = quatFromAxisAngle({1, 0, 0}, kPi / 2);
    return Pose{upright, kFirstPlace + Vec3(0, 0, offset) + float(index) * kStep, 1};
}

/// Only PNG and JPEG files are taken: a decoder that also reads headerless formats would take any text for a picture.
bool holdsPicture(const Path& file) {
    static constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8}, kJpegSignature{"\xFF\xD8\xFF", 3};
    const std::optional<std::string> bytes = file.readAll();
    if (!bytes || !(bytes->starts_with(kPngSignature) || bytes->starts_with(kJpegSignature))) return false;
    // An image that did not decode holds no pixels, though its sides count as one.
    return !decodeImage(std::as_bytes(std::span(*bytes))).empty();
}

/// The document's own copy of the picture, or none.
std::optional<Path> copyIntoDocument(const Path& source) {
    const std::string extension = source.extension();
    const std::optional<Path> copy = Path::createTempFile(source.stem(), extension);
    if (!copy) return std::nullopt;
    if (!source.copyTo(*copy) || !holdsPicture(*copy)) {
        copy->deleteFile();
        return std::nullopt;
    }
    return copy;
}

} // namespace

Pose firstRefArtPlacement() {
    return placementOf(0, 0);
}

RefArtImportOutcome RefArtManager::import(std::span<const Path> files, Editor& editor) {
    RefArtImportOutcome outcome{.requested = int32_t(files.size())};
    if (files.empty() || !editor.canOpenXaGroup()) return outcome;
    std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "RefArt Import");
    if (!group) return outcome;
    group->checkpoint();
    RefArtList& images = editor.refArt;
    for (int32_t index = 0; index < outcome.requested; ++index) {
        // A file that is left out still uses up its number.
        const int32_t id = images.nextId++;
        const std::optional<Path> copy = copyIntoDocument(files[size_t(index)]);
        if (!copy) continue;
        ResMan* resources = ResMan::instance();
        images.refArts.push_back({.id = id,
                                  .texture = resources ? resources->getRef<Texture>(*copy) : ResRef<Texture>(),
                                  .parentFromLocal = placementOf(index, importOffset),
                                  .file = *copy});
        ++outcome.added;
    }
    importOffset = std::fmod(importOffset + kImportOffset, kImportOffsetWrap);

    EditorHooks& hooks = editor.hooks();
    if (outcome.added == 0) {
        // Nothing to undo: the numbers that the files took are given back too.
        group->rollback();
        hooks.showNegativeToast("Message.RefArtImportFailed");
    } else if (outcome.added == outcome.requested) {
        hooks.showInfoToast(LocId::format("Message.RefArtImportOk_i", outcome.added));
    } else {
        hooks.showInfoToast(LocId::format("Message.RefArtImportPartialOk_ii", outcome.added, outcome.requested));
    }
    return outcome;
}

} // namespace zq
