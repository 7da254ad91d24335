/*
 * Works out which document is meant, and derives the file name and the inner description of its
 * autosave from that. `fromPath` turns a path into an identity, `makeAutosavePath` turns an
 * identity into a name, and `makeAutosaveMetadata` into the description. Both look through an
 * autosave to the document it came from, so a recovered document is saved under its original's
 * autosave name again. Names are built from short hashes and can coincide, so `describesDocument`
 * compares the identities themselves.
 */
#include "editor/settings/EditorDocumentId.h"

#include "engine/core/Assert.h"
#include "engine/core/Clock.h"
#include "engine/core/Hash.h"
#include "engine/core/Utf8.h"
#include "engine/reflect/RTTIBuilder.h"

#include <fmt/chrono.h>

#include <ctime>

namespace zq {
namespace {

constexpr std::string_view kAutosavePrefix = "asave-";
constexpr std::string_view kDocumentExtension = ".zelt";
/// Of the title that an autosave's name repeats, in code points.
constexpr size_t kMaxTitleLength = 16;
/// The last second of the year 9999, beyond which a creation time cannot be a calendar date.
constexpr int64_t kLatestUntitledTime = 253'402'300'799;

// The cut is made in UTF-32, where one element is one code point, so it cannot split a multi-byte
// UTF-8 sequence. A shorter title is kept whole.
std::string autosaveTitle(const Path& document) {
    const std::u32string title = utf8ToUtf32(document.stem());
    return utf32ToUtf8(std::u32string_view(title).substr(0, kMaxTitleLength));
}

// Mixing in the root keeps the same relative path under two different roots from giving the same
// hash.
uint32_t hashOfDocumentPath(const Path& document) {
    return static_cast<uint32_t>(hashCaseInsensitive(document.relative())) ^ static_cast<uint32_t>(document.root());
}

std::optional<std::string> titledAutosaveName(const EditorDocumentId& id) {
    if (!id.titledPath) return {};
    // The hash is padded to eight hexadecimal digits: 0x1a2b and the title "Castle" give
    // "asave-00001a2b Castle", to which `makeAutosavePath` adds the extension.
    return fmt::format("{}{:08x} {}", kAutosavePrefix, hashOfDocumentPath(*id.titledPath),
                       autosaveTitle(*id.titledPath));
}

std::optional<std::string> untitledAutosaveName(const EditorDocumentId& id) {
    // A damaged settings file can hold any number.
    if (!id.untitledTime || *id.untitledTime < 0 || *id.untitledTime > kLatestUntitledTime) return {};
    // The readable part of the name stops at minutes, so this hash of the full seconds is what
    // tells apart two documents created within the same minute.
    const auto hash = static_cast<uint32_t>(murmurFinalize64(static_cast<uint64_t>(*id.untitledTime)));
    std::tm local{};
    const auto time = static_cast<std::time_t>(*id.untitledTime);
    if (!localtime_r(&time, &local)) return {};
    return fmt::format("{}{:08x} {:%m-%d %Hh%Mm}", kAutosavePrefix, hash, local);
}

std::optional<std::string> autosaveName(const EditorDocumentId& id) {
    switch (id.type) {
        case EditorDocumentId::Type::Titled: return titledAutosaveName(id);
        case EditorDocumentId::Type::Untitled: return untitledAutosaveName(id);
        case EditorDocumentId::Type::Autosave:
            // The resolved identity carries no metadata of its own, so this recursion goes one
            // level deep at most, even if a damaged type number came out as `Autosave` again.
            if (id.autosaveMetadata) return autosaveName(id.resolveOriginal());
            return {};
        case EditorDocumentId::Type::None: return {};
    }
    return {};
}

// Brings paths with different roots to a common form, so that `fromPath` can test whether one lies
// within the other.
Path asRawExternal(const Path& path) {
    return path.root() == PathRoot::RawExternal ? path : path.toRawExternal();
}

} // namespace

MORVANE_REFLECT(AutosaveMetadata, "AutosaveMetadata") {
    type.value("SaveTime", &AutosaveMetadata::saveTime);
    type.value("Type", &AutosaveMetadata::type);
    type.value("TitledPath", &AutosaveMetadata::titledPath);
    type.value("UntitledTime", &AutosaveMetadata::untitledTime);
}

MORVANE_REFLECT(EditorDocumentId, "zq::EditorDocumentId") {
    type.value("Type", &EditorDocumentId::type);
    type.value("TitledPath", &EditorDocumentId::titledPath);
    type.value("UntitledTime", &EditorDocumentId::untitledTime);
    type.value("AutosaveMetadata", &EditorDocumentId::autosaveMetadata);
}

EditorDocumentId EditorDocumentId::fromPath(const Path& path, const AutosaveMetadataReader& readMetadata) {
    // The reader is called only for files in the autosave folder, and may be an empty function.
    // Without metadata the identity is still an autosave, but one for which `makeAutosavePath`
    // gives the empty path.
    if (asRawExternal(path).isWithin(asRawExternal(autosaveFolder())))
        return {.type = Type::Autosave, .autosaveMetadata = readMetadata ? readMetadata(path) : std::nullopt};
    return {.type = Type::Titled, .titledPath = path};
}

EditorDocumentId EditorDocumentId::resolveOriginal() const {
    if (type != Type::Autosave || !autosaveMetadata) return *this;
    // The cast relies on both enumerations numbering alike: 0 for `Invalid` and `None`, 1 for
    // `Titled`, 2 for `Untitled`. Reordering either one would change which document an autosave
    // resolves to.
    return {.type = static_cast<Type>(autosaveMetadata->type),
            .titledPath = autosaveMetadata->titledPath,
            .untitledTime = autosaveMetadata->untitledTime};
}

const Path& autosaveFolder() {
    static const Path folder = Path(PathRoot::UserAssetsDirectory).append({"Saves", "Autosave"});
    return folder;
}

Path defaultSaveFolder() {
    return Path(PathRoot::UserAssetsDirectory, "Saves");
}

Path makeAutosavePath(const EditorDocumentId& id) {
    const std::optional<std::string> name = autosaveName(id);
    if (!name) return {};
    return autosaveFolder().join(*name + std::string(kDocumentExtension));
}

std::optional<AutosaveMetadata> makeAutosaveMetadata(const EditorDocumentId& id) {
    const int64_t now = std::chrono::system_clock::to_time_t(Clock::wallTime());
    const EditorDocumentId original = id.resolveOriginal();
    switch (original.type) {
        case EditorDocumentId::Type::Titled:
            return AutosaveMetadata{.saveTime = now,
                                    .type = AutosaveMetadata::OriginalDocumentType::Titled,
                                    .titledPath = original.titledPath};
        case EditorDocumentId::Type::Untitled:
            return AutosaveMetadata{.saveTime = now,
                                    .type = AutosaveMetadata::OriginalDocumentType::Untitled,
                                    .untitledTime = original.untitledTime};
        // Still an autosave after resolving means that its origin is unknown, which is an expected
        // case and gives nothing quietly. `None` instead goes on to the failure below.
        case EditorDocumentId::Type::Autosave: return {};
        case EditorDocumentId::Type::None: break;
    }
    MORVANE_FAIL("Unexpected: trying to autosave type {}", enumName(original.type));
    return {};
}

// The identity is resolved first, so a recovered autosave matches through its original. `saveTime`
// is left out of the comparison, since it differs between two autosaves of one document.
bool describesDocument(const AutosaveMetadata& metadata, const EditorDocumentId& id) {
    const EditorDocumentId original = id.resolveOriginal();
    switch (metadata.type) {
        case AutosaveMetadata::OriginalDocumentType::Titled:
            return original.type == EditorDocumentId::Type::Titled && metadata.titledPath == original.titledPath;
        case AutosaveMetadata::OriginalDocumentType::Untitled:
            return original.type == EditorDocumentId::Type::Untitled && metadata.untitledTime == original.untitledTime;
        case AutosaveMetadata::OriginalDocumentType::Invalid: return false;
    }
    return false;
}

} // namespace zq
