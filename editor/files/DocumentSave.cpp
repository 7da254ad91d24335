#include "editor/files/DocumentFiles.h"
#include "editor/files/container/DocumentContainer.h"
#include "editor/files/format/DocumentFormat.h"
#include "editor/files/writer/DocumentWriter.h"
#include "editor/settings/DocumentSettings.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Utf8.h"
#include "engine/platform/FileClaim.h"
#include "engine/platform/NativeFileSystem.h"
#include "engine/version/BuildInfo.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace zq {
namespace {

namespace platform = morvane::platform;

/// A file or folder of a save that did not get to take the target's place. It is removed unless kept.
class Leftover {
public:
    explicit Leftover(Path path) : m_path(std::move(path)) {}
    ~Leftover() { removeSaveLeftover(m_path); }
    Leftover(const Leftover&) = delete;
    Leftover& operator=(const Leftover&) = delete;

    const Path& path() const { return m_path; }
    void keep() { m_path = {}; }

private:
    Path m_path;
};

/// Where the document is to go: a link is written through, and the link itself stays.
Path resolvedTarget(const Path& target) {
    return Path::external(platform::resolveLinks(target.toString()));
}

/// A folder is only replaced if it is empty or a document, never some other folder that happens to have the name. A
/// file of the name, such as a document that was packed under the folder's extension, is replaced as any file is.
Result checkReplaceableFolder(const Path& folder) {
    if (!folder.exists()) return {};
    if (!folder.isDirectory()) {
        const std::optional<platform::FileStatus> status = platform::fileStatus(folder.toString());
        if (status && status->isRegularFile) return {};
        return LocId::format("Error.CannotWrite_s", folder.toString());
    }
    if ((!folder.listFiles().empty() && !isDocumentFolder(folder)) || !folder.getSubdirectories(true).empty()) {
        logWarning("{} is a folder that holds no document, and is left as it is", folder);
        return LocId::format("File.TargetIsFolder_s", folder.filename());
    }
    return {};
}

/// That the new document reads back: its schema, its scene, and every subfile that the scene names.
Result verifyDocument(const Path& document) try {
    TRY_ASSIGN(const int schema, readDocumentSchema(document));
    if (schema != kDocumentSchema) return Result::internalErrorFmt("wrote schema {}", schema);
    TRY_ASSIGN(const nlohmann::json scene, readJsonSubfile(document, kSceneSubfile));
    TRY_ASSIGN(const std::vector<std::string> present, listSubfiles(document));
    std::vector<std::string> expected{std::string(kMaterialsSubfile)};
    const auto collect = [&](const char* table, std::initializer_list<const char*> keys) {
        for (const nlohmann::json& entry : scene.at(table))
            for (const char* key : keys)
                if (entry.contains(key)) expected.push_back(entry.at(key).get<std::string>());
    };
    collect("forms", {"morvane"});
    collect("models", {"usdmodel", "model"});
    collect("refarts", {"file"});
    for (const std::string& name : expected)
        if (!std::ranges::binary_search(present, name)) return Result::internalErrorFmt("{} is missing", name);
    return {};
} catch (const std::exception& error) {
    return Result::internalErrorFmt("scene does not read back: {}", error.what());
}

Result syncFolder(const Path& folder) {
    for (const Path& file : folder.listFiles())
        if (!platform::syncToDisk(file.toString())) return LocId::format("Error.CannotWrite_s", file.toString());
    if (!platform::syncToDisk(folder.toString())) return LocId::format("Error.CannotWrite_s", folder.toString());
    return {};
}

/// The counter that the unique-sibling rule may add before ".tmp": a blank and three digits.
constexpr size_t kCounterBytes = 4;
constexpr std::string_view kPendingSuffix = ".tmp";

/// Where the new document waits before it takes the target's place: beside it, named "Scene.zelt.tmp". A name too
/// long to take that ending and a counter loses bytes at the end of its stem, never within a character, so that
/// whatever name the file system admits can be saved.
Path pendingPathOf(const Path& target) {
    const std::string name = target.filename();
    const size_t longest = platform::longestFileName(target.parent().toString());
    std::string pending = name + std::string(kPendingSuffix);
    if (pending.size() + kCounterBytes > longest) {
        const std::string extension = target.extension();
        const size_t stemBytes = longest - std::min(longest, kCounterBytes + kPendingSuffix.size() + extension.size());
        pending = std::string(utf8Prefix(name, stemBytes)) + extension + std::string(kPendingSuffix);
    }
    return (target.parent() / pending).uniqueSibling();
}

LocId changedOnDisk(const Path& target) {
    return LocId::format("File.ChangedOnDisk_s", target.filename());
}

LocId cannotReplace(const Path& target, const Path& pending) {
    return LocId::format("Error.CannotOverwriteFile2_ss", target.filename(), pending.filename());
}

class DocumentSave {
public:
    DocumentSave(const NodeGraphCheckpoint& scene, const Path& target, const DocumentServices& services)
        : m_scene(scene),
          m_target(resolvedTarget(target)),
          m_services(services),
          m_asFolder(target.extension() == kFolderExtension || m_target.isDirectory()),
          m_asked(target),
          m_pending(pendingPathOf(m_target)) {}

    /// Without an origin, the save is the user's, who is told where a new document that cannot take the target's place
    /// waits.
    Result run(const AutosaveMetadata* origin) {
        m_forUser = origin == nullptr;
        TRY(checkUnchanged());
        if (m_forUser && !m_services.replaceAnyway) TRY(checkProtections());
        // Made again under its old name, as the user said.
        if (!m_target.parent().isDirectory() && !m_target.parent().createDirectory())
            return LocId::format("Error.CannotWrite_s", m_target.toString());
        if (m_asFolder) TRY(checkReplaceableFolder(m_target));
        if (Result written = m_asFolder ? writeFolder(origin) : writeZip(origin); !written)
            return namingTheScene(written.error());
        if (Result verified = verifyDocument(m_pending.path()); !verified) {
            logSevere("The document just written does not read back: {}", verified.error().text());
            return LocId::format("Error.CannotWrite_s", m_target.toString());
        }
        TRY(m_asFolder ? replaceFolder() : replaceFile());
        // The document in place is the one just verified under its temporary name, so whatever this probe meets (a
        // read or a close refused) says nothing against the save.
        if (const auto schema = readDocumentSchema(m_target); !schema)
            logWarning("The saved document {} does not read back now: {}", m_target, schema.error().text());
        if (m_services.written) *m_services.written = stampOf(m_asked);
        return {};
    }

private:
    /// Whatever this program did not see at the target, written there since or put in its place, stays unless the
    /// user says to replace it. The target is looked at anew just before it is replaced.
    Result checkUnchanged() const {
        if (!m_services.expected) return {};
        const std::optional<DocumentStamp> found = stampOf(m_asked);
        if (!found || *found == *m_services.expected) return {};
        logWarning("{} has changed since this program last read or wrote it", m_asked);
        return changedOnDisk(m_asked);
    }

    /// What the user did to keep the document, or moved away from under it, is not undone without a word.
    Result checkProtections() const {
        // A folder that is missing was there when this program last read or wrote the document in it.
        if (m_services.expected && !m_target.parent().isDirectory()) {
            logWarning("The folder of {} is gone", m_asked);
            return LocId::format("File.FolderGone_ss", m_asked.parent().toString(), m_asked.filename());
        }
        const std::optional<platform::FileStatus> status = platform::fileStatus(m_target.toString());
        if (!status) return {};
        if (status->writeProtected) {
            logWarning("{} is read-only", m_asked);
            return LocId::format("File.ReadOnly_s", m_asked.filename());
        }
        if (status->isRegularFile && status->linkCount > 1) {
            logWarning("{} has {} names", m_asked, status->linkCount);
            return LocId::format("File.HardLinked_s", m_asked.filename());
        }
        return {};
    }

    /// The staging folder and the subfiles in it are the save's own business: the user is told of the scene.
    LocId namingTheScene(const LocId& error) const {
        if (!error.is("Error.CannotWrite_s")) return error;
        logWarning("Save of {} failed: {}", m_target, error.text());
        return LocId::format("Error.CannotWrite_s", m_target.toString());
    }

    Result writeFolder(const AutosaveMetadata* origin) {
        if (!m_pending.path().createDirectory())
            return LocId::format("Error.CannotWrite_s", m_pending.path().toString());
        TRY(writeDocumentFolder(m_scene, m_pending.path(), m_services, origin));
        return syncFolder(m_pending.path());
    }

    Result writeZip(const AutosaveMetadata* origin) {
        const auto folder = Path::createTempDirectory("tmp_save");
        if (!folder) return LocId::format("Error.CannotWrite_s", Path(PathRoot::TempDirectory).toString());
        const Leftover staging(*folder);
        TRY(writeDocumentFolder(m_scene, staging.path(), m_services, origin));
        TRY(zipFolder(m_pending.path(), staging.path()));
        // While it was written its writer held it; from here on the save does, so that no clean-up takes it.
        m_claim.emplace(m_pending.path().toString());
        return {};
    }

    /// The old document stays whole under the target's name until the new one takes its place in one rename.
    Result replaceFile() {
        TRY(checkUnchanged());
        if (const Result kept = keepBackup(); !kept) return kept;
        TRY(syncPending());
        if (m_services.onlyNewTarget) return moveToNewTarget();
        const platform::Replacement replaced = platform::replaceSynced(
            m_pending.path().toString(), m_target.toString(),
            m_services.replaceAnyway ? platform::ReadOnlyTarget::Replace : platform::ReadOnlyTarget::Refuse);
        if (replaced == platform::Replacement::Failed) {
            logSevere("Cannot rename {} over {}", m_pending.path(), m_target);
            return keepPending();
        }
        m_pending.keep();
        if (replaced == platform::Replacement::Unsynced) tellUnsynced();
        return {};
    }

    /// Moves the synced new document to a target where nothing may stand: what came there meanwhile stays.
    Result moveToNewTarget() {
        if (!platform::moveWithoutReplacing(m_pending.path().toString(), m_target.toString())) {
            logSevere("Cannot move {} to {}, where nothing was to be", m_pending.path(), m_target);
            return keepPending();
        }
        m_pending.keep();
        if (!platform::syncToDisk(m_target.parent().toString())) tellUnsynced();
        return {};
    }

    /// Swaps the two folders in one step; the old one is then removed, or kept as the backup.
    Result replaceFolder() {
        TRY(checkUnchanged());
        const std::string pending = m_pending.path().toString();
        const std::string target = m_target.toString();
        platform::Replacement replaced = platform::Replacement::Failed;
        if (m_target.exists() && !m_services.onlyNewTarget) {
            TRY(syncPending());
            replaced = platform::exchangeDurably(pending, target);
        } else if (platform::moveWithoutReplacing(pending, target)) {
            replaced = platform::syncToDisk(m_target.parent().toString()) ? platform::Replacement::Durable
                                                                          : platform::Replacement::Unsynced;
        }
        if (replaced == platform::Replacement::Failed) {
            logSevere("Cannot move {} to {}", m_pending.path(), m_target);
            return keepPending();
        }
        // Once moved, the new document is in place: a folder that cannot be synced after it is no failed save, but
        // the user must know that it may not last.
        if (replaced == platform::Replacement::Unsynced) tellUnsynced();
        if (const auto backup = backupPath(m_pending.path())) {
            if (m_pending.path().moveTo(*backup))
                m_pending.keep();
            else
                logWarning("Unable to move to {}", *backup);
        }
        return {};
    }

    /// A new document that may not be on the disk is no work kept safe beside the target: it goes with the save.
    Result syncPending() const {
        if (platform::syncToDisk(m_pending.path().toString())) return {};
        logWarning("{} did not reach the disk; {} stays as it was", m_pending.path(), m_target);
        return LocId::format("Error.CannotWrite_s", m_target.toString());
    }

    void tellUnsynced() const {
        logWarning("{} is in place, but its folder could not be synced", m_target);
        if (m_services.notices)
            m_services.notices->push_back(LocId::format("File.SavedUnsynced_s", m_target.toString()));
    }

    /// The new document stays under its temporary name. The user, who is told that it is safe there, finds it again at
    /// the next start, and no clean-up takes it for what a killed save left.
    LocId keepPending() {
        const LocId error = cannotReplace(m_target, m_pending.path());
        if (m_forUser) recordKeptSave(m_pending.path());
        m_pending.keep();
        return error;
    }

    /// Beta builds keep the document that a newer schema replaces. The copy is made before the replacement, which
    /// leaves the original where it is.
    Result keepBackup() {
        const auto backup = backupPath(m_target);
        if (backup && !m_target.copyTo(*backup)) logWarning("Unable to copy to {}", *backup);
        return {};
    }

    /// Where the document that `old` holds is to be kept, if it is.
    std::optional<Path> backupPath(const Path& old) const {
        if (!m_services.keepSchemaBackups || !old.exists()) return std::nullopt;
        const auto schema = readDocumentSchema(old);
        if (!schema || *schema >= kDocumentSchema) return std::nullopt;
        logInfo("Schema changed from {} to {}; keeping old file", *schema, kDocumentSchema);
        return m_target.withStem(fmt::format("{} v{} backup", m_target.stem(), *schema)).uniqueSibling();
    }

    const NodeGraphCheckpoint& m_scene;
    /// Where the new document goes, through links.
    Path m_target;
    const DocumentServices& m_services;
    bool m_asFolder;
    /// The path that the save was asked for, as the user knows it.
    Path m_asked;
    bool m_forUser = true;
    Leftover m_pending;
    /// Of a pending file, released after it has taken the target's place or was removed.
    std::optional<platform::FileClaim> m_claim;
};

} // namespace

Result NodeGraphCheckpoint::saveToPath(const Path& target, const DocumentServices& services,
                                       const AutosaveMetadata* origin) const {
    const std::string extension = target.extension();
    if (extension != kZipExtension && extension != kFolderExtension) return Result::internalError("non-vrio/zelt");
    // Only a compacted snapshot is written: the editor captures one, and an autosave compacts its undo step first.
    if (freeHead != kNoIdx) return Result::internalError("!sparse unsupported");
    try {
        return DocumentSave(*this, target, services).run(origin);
    } catch (const std::exception& error) {
        // Whatever was written goes with the save's own cleaning up; the target is as it was.
        return Result::internalErrorFmt("Save: {}", error.what());
    }
}

void removeSaveLeftover(const Path& path) {
    if (!path.isValid() || !path.exists()) return;
    // The line before names the path.
    logInfo("Save: cleaning up {}", path);
    if (!path.remove()) logWarning("Failed");
}

bool buildKeepsSchemaBackups() {
    return morvane::BuildInfo::current().isBeta;
}

std::optional<DocumentStamp> stampOf(const Path& path) {
    const std::optional<platform::FileStatus> status = platform::fileStatus(path.toString());
    if (!status) return std::nullopt;
    return DocumentStamp{.device = status->device,
                         .inode = status->inode,
                         .size = status->size,
                         .lastWriteNanoseconds = status->lastWriteNanoseconds,
                         .isDirectory = status->isDirectory};
}

Result NodeGraphCheckpoint::save(const Path& target, const DocumentServices& services) const {
    TRY(check());
    analytics::Event event("DOCUMENTS", "Scene", "start", "save");
    event.add("event.context_guid", std::optional<analytics::Uuid>(analytics::Uuid()));
    analytics::sendAnalyticsEvent(event);
    Result saved = saveToPath(target, services);
    analytics::endAnalyticsEvent(event, saved);
    return saved;
}

Result NodeGraphCheckpoint::autosave(const Path& target, const AutosaveMetadata& origin,
                                     const DocumentServices& services) const {
    const auto dense = densify();
    // A snapshot that fails its check is not written: the previous autosave is worth more. The report tells whether the
    // undo step itself is damaged or only its dense copy.
    if (Result checked = dense->check(); !checked) {
        if (check())
            MORVANE_FAIL("Cannot autosave: densified checkpoint is corrupt");
        else
            MORVANE_FAIL("Cannot autosave: checkpoint is corrupt");
        logWarning("Autosave skipped, the snapshot is inconsistent: {}", checked.error().text());
        return checked;
    }
    Result saved = dense->saveToPath(target, services, &origin);
    if (!saved) logWarning("Autosave failed: {}", saved.error().text());
    return saved;
}

namespace {

/// The name of the document that a save's temporary document of this name was to replace, or nothing. A name that
/// was shortened to fit gives the shortened one.
std::optional<std::string_view> targetNameOfLeftover(std::string_view name) {
    if (!name.ends_with(kPendingSuffix)) return std::nullopt;
    name.remove_suffix(kPendingSuffix.size());
    // A taken temporary name gets a blank and a counter of three digits or more.
    if (const size_t blank = name.rfind(' '); blank != std::string_view::npos) {
        const std::string_view counter = name.substr(blank + 1);
        if (counter.size() >= 3 && std::ranges::all_of(counter, [](char c) { return c >= '0' && c <= '9'; }))
            name = name.substr(0, blank);
    }
    const auto hasExtension = [&](std::string_view extension) {
        return name.size() > extension.size() && name.ends_with(extension);
    };
    if (!hasExtension(kZipExtension) && !hasExtension(kFolderExtension)) return std::nullopt;
    return name;
}

/// The one document beside `leftover` whose name is too long for a temporary name of its own and was shortened to
/// `shortened`, or nothing.
std::optional<Path> targetOfShortenedLeftover(const Path& leftover, std::string_view shortened) {
    const Path folder = leftover.parent();
    const size_t longest = platform::longestFileName(folder.toString());
    const std::string_view extension = shortened.substr(shortened.rfind('.'));
    const std::string_view stem = shortened.substr(0, shortened.size() - extension.size());
    std::optional<Path> found;
    for (const platform::DirectoryEntry& entry : platform::listDirectory(folder.toString())) {
        const std::string& name = entry.name;
        if (name.size() + kPendingSuffix.size() + kCounterBytes <= longest || !name.starts_with(stem) ||
            !name.ends_with(extension))
            continue;
        if (found) return std::nullopt;
        found = folder / name;
    }
    return found;
}

} // namespace

bool isSaveLeftoverName(std::string_view name) {
    return targetNameOfLeftover(name).has_value();
}

std::optional<Path> targetOfSaveLeftover(const Path& leftover) {
    const std::string name = leftover.filename();
    const auto target = targetNameOfLeftover(name);
    if (!target) return std::nullopt;
    const Path named = leftover.parent() / std::string(*target);
    if (named.exists()) return named;
    return targetOfShortenedLeftover(leftover, *target).value_or(named);
}

std::optional<AutosaveMetadata> describeKeptSave(const Path& file) {
    const std::vector<std::string> kept = settings::keptSaves.get();
    if (std::ranges::find(kept, file.toString()) == kept.end()) return std::nullopt;
    std::optional<Path> target = targetOfSaveLeftover(file);
    if (!target) return std::nullopt;
    return AutosaveMetadata{.saveTime = std::max<int64_t>(file.lastWriteTime(), 0),
                            .type = AutosaveMetadata::OriginalDocumentType::Titled,
                            .titledPath = std::move(target)};
}

size_t removeSaveLeftovers(const Path& folder, std::chrono::seconds minimumAge, std::span<const std::string> kept) {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::vector<Path> leftovers;
    for (const Path& file : folder.listFiles("*.tmp"))
        if (isSaveLeftoverName(file.filename())) leftovers.push_back(file);
    for (const Path& subfolder : folder.getSubdirectories(true))
        if (isSaveLeftoverName(subfolder.filename())) leftovers.push_back(subfolder);
    size_t removed = 0;
    for (const Path& leftover : leftovers) {
        if (std::ranges::find(kept, leftover.toString()) != kept.end()) continue;
        // A save that still runs holds its file. One written by a program that holds nothing is young, unless its
        // clock is not this one's, which a time far ahead shows as well as one long past; a folder only its time
        // tells of.
        if (!leftover.isDirectory() &&
            platform::FileClaim(leftover.toString()).outcome() == platform::FileClaim::Outcome::HeldElsewhere)
            continue;
        const int64_t written = leftover.lastWriteTime();
        if (written < 0 || std::abs(now - written) < minimumAge.count()) continue;
        const Leftover gone(leftover);
        removed += 1;
    }
    return removed;
}

bool isDocumentFolder(const Path& folder) {
    return folder.isDirectory() && (folder / kMetadataSubfile).isFile();
}

ResultOf<int> readDocumentSchema(const Path& path) {
    if (!path.exists()) return Result::internalError("no zelt");
    TRY_ASSIGN(const nlohmann::json metadata, readJsonSubfile(path, kMetadataSubfile));
    if (!metadata.is_object()) return Result::internalError("object");
    const auto schema = metadata.find("schema");
    if (schema == metadata.end() || !schema->is_number_integer() || *schema <= 0 || *schema > INT32_MAX)
        return Result::internalError("schema");
    return schema->get<int>();
}

} // namespace zq
