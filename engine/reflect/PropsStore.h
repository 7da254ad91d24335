#pragma once

#include "engine/core/Path.h"
#include "engine/core/async/Future.h"
#include "engine/reflect/Property.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

/// Ties the settings of one kind to their file. The configuration store only reads; the user store also saves.
/// Everything here is for the main thread, which hands a pool thread nothing but the finished text.
class PropsStore {
public:
    PropsStore(PropertyKind kind, Path file);

    /// Applies a YAML map from names to values, or a legacy binary file. Entries that name no setting of this kind or
    /// hold a bad value are skipped with a warning. False when the file is missing or damaged.
    bool load(const Path& file);
    /// Whether a file that loaded held values that its settings cannot take, which keep theirs, or was cut short.
    bool foundDamage() const { return !m_refused.empty() || m_cutShort; }
    /// Whether a file that loaded gave a setting, its version or its count of settings more than once; the last value
    /// of each setting counts.
    bool foundRepeats() const { return !m_repeated.empty() || m_headerRepeated; }
    /// Whether a file that loaded gave its version or its count of settings more than once, so that whether it is
    /// whole cannot be told.
    bool foundRepeatedHeader() const { return m_headerRepeated; }

    /// The text of the file: "_version", then every setting in the order of the names.
    std::string serialize() const;

    /// Throws std::bad_any_cast unless `value` holds exactly the setting's type.
    void setByName(std::string_view name, std::any value);

    void markChanged() { m_changed = true; }

    /// Starts a save on `executor` when something has changed and no save is running. Never waits.
    void saveIfChanged(Executor& executor);
    /// Starts writing the settings as they are now to `file` on `executor`; that save becomes the pending one.
    void saveAsync(Executor& executor, const Path& file);

    /// Waits for a running save, then writes what is still unsaved.
    void finish();

private:
    bool loadYaml(std::string_view text);
    bool loadLegacy(std::string_view text);
    BaseProperty* find(std::string_view name) const;

    PropertyKind m_kind;
    Path m_file;
    std::atomic<bool> m_changed = false;
    Future<bool> m_pendingSave;
    /// The settings whose values in the file were refused.
    std::vector<std::string> m_refused;
    /// The settings that the file gave more than once.
    std::vector<std::string> m_repeated;
    bool m_cutShort = false;
    bool m_headerRepeated = false;
};

/// Why the user's settings can be neither read from their file nor kept in it. The program then runs with the
/// defaults, and leaves whatever stands there as it is.
struct UnkeptPropertyFile {
    enum class Reason {
        LinkLoop,     ///< The file is a link that leads back to itself, or into a circle of links.
        FolderIsFile, ///< `path`, a folder that the file belongs in, is a file.
        IsFolder,     ///< The file is a folder.
        NotAFile,     ///< The file is a pipe, a device or a socket.
        Refused,      ///< The system refused to look at it, for the reason in `detail`.
    };
    Reason reason;
    /// What stands in the way: the file, or the folder that is a file.
    Path path;
    /// The system's words for a refusal; empty for the other reasons.
    std::string detail;
};

/// Creates both stores and loads them. `userConfigFile` overrides `configFile` if it exists.
void initProps(const Path& configFile, const Path& userConfigFile, const Path& propertyFile);

/// Where `initProps` moved a property file that it found and could not read, or read only in part, so that no
/// save would write over what the user may still want back: "NAME unreadable.props" beside it. Empty when the file read
/// whole, or was missing.
const std::optional<Path>& unreadablePropertyFile();
/// Whether the settings that the file kept aside held good values for were taken from it; the others keep their
/// defaults.
bool propertyFileWasPartlyUsed();
/// Whether all that was wrong with the file kept aside was settings given more than once, of which the last value was
/// taken, or its version or count given more than once.
bool propertyFileOnlyRepeated();
/// Whether the file kept aside gave its version or its count of settings more than once.
bool propertyFileRepeatedItsHeader();
/// Why `initProps` could not read the property file and no save will keep the settings there; empty when nothing
/// stands in the way.
const std::optional<UnkeptPropertyFile>& unkeptPropertyFile();

/// Null before initProps() and after finishProps().
PropsStore* propsStore(PropertyKind kind);

/// Call it once a frame.
void saveChangedProps(Executor& executor);

/// Writes the last changes and destroys the stores.
void finishProps();

} // namespace morvane
