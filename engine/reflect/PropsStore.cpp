#include "engine/reflect/PropsStore.h"

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/platform/NativeFileSystem.h"
#include "engine/platform/SystemInfo.h"
#include "engine/reflect/ValueCodec.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <thread>

namespace morvane {
namespace {

constexpr uint32_t kLegacyMagic = 0x0BADBEEF;
/// After "_version": how many settings follow, so that a file cut short is known for one.
constexpr std::string_view kEntryCountKey = "_count";
constexpr int kSaveAttempts = 5;
constexpr std::chrono::milliseconds kRetryDelayStep{100};

constinit std::unique_ptr<PropsStore> g_configStore;
constinit std::unique_ptr<PropsStore> g_userStore;
std::optional<Path> g_unreadablePropertyFile;
std::optional<UnkeptPropertyFile> g_unkeptPropertyFile;
bool g_propertyFilePartlyUsed = false;
bool g_propertyFileOnlyRepeated = false;
bool g_propertyFileRepeatedItsHeader = false;

/// What keeps the settings from `file`, which is not there as a regular file; nothing when it is simply missing and a
/// save may make it.
std::optional<UnkeptPropertyFile> whatStandsInTheWay(const Path& file) {
    using enum UnkeptPropertyFile::Reason;
    if (const std::optional<platform::FileStatus> status = platform::fileStatus(file.toString())) {
        if (status->isRegularFile) return std::nullopt;
        return UnkeptPropertyFile{.reason = status->isDirectory ? IsFolder : NotAFile, .path = file};
    }
    switch (const int cause = platform::lastErrorCode()) {
        case ENOENT: return std::nullopt;
        case ELOOP: return UnkeptPropertyFile{.reason = LinkLoop, .path = file};
        case ENOTDIR:
            // The nearest folder above the file that is there is the one in the way.
            for (std::string above = file.toString(); above.rfind('/') != std::string::npos && above.rfind('/') > 0;) {
                above.resize(above.rfind('/'));
                if (platform::fileStatus(above))
                    return UnkeptPropertyFile{.reason = FolderIsFile, .path = Path::external(above)};
            }
            [[fallthrough]];
        default:
            return UnkeptPropertyFile{.reason = Refused, .path = file, .detail = platform::formatWin32Error(cause)};
    }
}

/// The first free "NAME unreadable.props" beside `file`, holding what `file` held; nothing when it could not move.
std::optional<Path> setAside(const Path& file) {
    const Path aside = file.withStem(file.stem() + " unreadable").uniqueSibling();
    if (!file.moveTo(aside)) {
        logSevere("Cannot move the unreadable property file {} aside", file);
        return std::nullopt;
    }
    logWarning("The property file {} cannot be read whole; it is kept as {}, and a new one is written", file, aside);
    return aside;
}

bool writeWithRetries(const Path& file, std::string_view text) {
    // Waits a step longer after each failure: 100 ms after the first, 500 ms after the fifth.
    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
        if (replaceFile(file, text)) return true;
        logWarning("Failed to write props file.  Trying again: {}", attempt);
        std::this_thread::sleep_for((attempt + 1) * kRetryDelayStep);
    }
    return false;
}

} // namespace

PropsStore::PropsStore(PropertyKind kind, Path file) : m_kind(kind), m_file(std::move(file)) {}

BaseProperty* PropsStore::find(std::string_view name) const {
    const PropertyMap& properties = propertyRegistry(m_kind);
    const auto found = properties.find(name);
    return found == properties.end() ? nullptr : found->second;
}

bool PropsStore::load(const Path& file) {
    logInfo("Reading properties from {}", file);
    const std::optional<std::string> text = file.readAll();
    if (!text) return false;
    if (loadLegacy(*text) || loadYaml(*text)) return true;
    logSevere("Failed to load props file.");
    MORVANE_FAIL("Failed to load props file: {}", file);
    return false;
}

namespace {

bool hasTopLevelKey(std::string_view text, std::string_view key) {
    const std::string line = fmt::format("\n{}:", key);
    return text.starts_with(line.substr(1)) || text.find(line) != std::string_view::npos;
}

} // namespace

bool PropsStore::loadYaml(std::string_view text) {
    // The program ends every file that it writes with a line break. One of its own that gives no count of its settings,
    // as older versions wrote them, and ends within a line was cut short there, and the value on that line may be
    // half of one.
    if (m_kind == PropertyKind::User && !text.empty() && !text.ends_with('\n') &&
        hasTopLevelKey(text, kYamlVersionKey) && !hasTopLevelKey(text, kEntryCountKey)) {
        logWarning("The props file ends within a line: it was cut short");
        m_cutShort = true;
        const size_t lastBreak = text.rfind('\n');
        text = text.substr(0, lastBreak == std::string_view::npos ? 0 : lastBreak + 1);
    }
    YAMLArchiveReader reader(text, YamlMode::TopLevelObject);
    if (!reader.beginMap()) {
        logSevere("Invalid props file.");
        return false;
    }
    std::optional<uint32_t> stated;
    uint32_t entries = 0;
    std::set<std::string, std::less<>> seen;
    while (!reader.containerDone()) {
        std::string name;
        if (!reader.readKey(name)) return false;
        // The first version is the reader's; one more, or a second count, leaves the file's length unknown.
        if (name == kYamlVersionKey || (name == kEntryCountKey && stated)) {
            logWarning("The props file gives {} more than once", name);
            m_headerRepeated = true;
            reader.skip();
            continue;
        }
        if (name == kEntryCountKey) {
            uint32_t count = 0;
            if (reader.read(count))
                stated = count;
            else
                reader.skip();
            continue;
        }
        // A setting given twice takes the later value, as a hand that added a line at the end meant it to.
        if (!seen.insert(name).second) {
            logWarning("The props file gives {} more than once", name);
            if (std::ranges::find(m_repeated, name) == m_repeated.end()) m_repeated.push_back(name);
        } else {
            ++entries;
        }
        BaseProperty* property = find(name);
        {
            // A value that is read and then refused must not have moved the reader on.
            YAMLArchiveReader::SavePoint value(reader);
            if (value.keepIf(property && property->readYaml(reader))) continue;
        }
        if (property) {
            // The setting keeps the value that it had, and the file, which may hold what the user wants back, is
            // damaged.
            logWarning("Invalid prop value: {}", name);
            m_refused.push_back(name);
        } else {
            logWarning("Invalid prop name: {}", name);
        }
        if (!reader.skip()) {
            logSevere("Could not skip; aborting");
            return false;
        }
    }
    if (stated && !m_headerRepeated && *stated != entries) {
        logWarning("The props file holds {} of its {} settings: it was cut short", entries, *stated);
        m_cutShort = true;
    }
    return true;
}

bool PropsStore::loadLegacy(std::string_view text) {
    BinaryArchiveReader reader(std::as_bytes(std::span(text)));
    uint32_t magic = 0;
    if (!reader.read(magic) || magic != kLegacyMagic || !reader.readVersion()) return false;

    std::string typeName, name;
    bool intact = reader.read(typeName);
    while (intact && reader.nextAttribute()) {
        BaseProperty* property = reader.read(name) ? find(name) : nullptr;
        intact = property && property->readBinary(reader);
    }
    if (intact)
        markChanged(); // the next save converts the file to YAML
    else
        logSevere("Failed to load legacy props values");
    return intact;
}

std::string PropsStore::serialize() const {
    YAMLArchiveWriter writer(YamlMode::TopLevelObject);
    writer.beginMap();
    writer.writeKey(kYamlVersionKey);
    writer.write(kCurrentArchiveVersion);
    writer.writeKey(kEntryCountKey);
    writer.write(uint32_t(propertyRegistry(m_kind).size()));
    for (const auto& [name, property] : propertyRegistry(m_kind)) {
        writer.writeKey(name);
        property->writeYaml(writer);
    }
    writer.endMap();
    return writer.finish();
}

void PropsStore::setByName(std::string_view name, std::any value) {
    if (BaseProperty* property = find(name))
        property->setFromAny(std::move(value));
    else
        logWarning("Unknown prop name: {}.  All props must be registered with props declarations before use.", name);
}

void PropsStore::saveIfChanged(Executor& executor) {
    const bool saving = m_pendingSave.valid() && !m_pendingSave.isReady();
    if (m_kind == PropertyKind::User && !saving && m_changed.exchange(false)) saveAsync(executor, m_file);
}

void PropsStore::saveAsync(Executor& executor, const Path& file) {
    m_pendingSave = via(executor, [file, text = serialize()] { return writeWithRetries(file, text); });
}

void PropsStore::finish() {
    if (m_pendingSave.valid()) {
        Future<bool> save = std::move(m_pendingSave);
        save.wait();
        if (save.hasException() || !save.get()) markChanged();
    }
    if (m_kind == PropertyKind::User && m_changed.exchange(false)) writeWithRetries(m_file, serialize());
}

void initProps(const Path& configFile, const Path& userConfigFile, const Path& propertyFile) {
    g_configStore = std::make_unique<PropsStore>(PropertyKind::Config, configFile);
    g_configStore->load(configFile);
    if (userConfigFile.isValid() && userConfigFile.exists()) g_configStore->load(userConfigFile);

    g_userStore = std::make_unique<PropsStore>(PropertyKind::User, propertyFile);
    g_unreadablePropertyFile.reset();
    g_propertyFilePartlyUsed = g_propertyFileOnlyRepeated = g_propertyFileRepeatedItsHeader = false;
    // What is in the way is the user's: it is neither read, nor moved aside, nor replaced.
    g_unkeptPropertyFile = whatStandsInTheWay(propertyFile);
    if (g_unkeptPropertyFile) {
        logSevere("The settings cannot be kept in {}: {} is in the way", propertyFile, g_unkeptPropertyFile->path);
        return;
    }
    const bool read = g_userStore->load(propertyFile);
    if ((!read || g_userStore->foundDamage() || g_userStore->foundRepeats()) && propertyFile.exists()) {
        g_unreadablePropertyFile = setAside(propertyFile);
        g_propertyFilePartlyUsed = read;
        g_propertyFileOnlyRepeated = read && !g_userStore->foundDamage();
        g_propertyFileRepeatedItsHeader = read && g_userStore->foundRepeatedHeader();
        // What did read is written to the new file at once, beside the one kept.
        if (g_unreadablePropertyFile) g_userStore->markChanged();
    }
}

const std::optional<Path>& unreadablePropertyFile() {
    return g_unreadablePropertyFile;
}

bool propertyFileWasPartlyUsed() {
    return g_propertyFilePartlyUsed;
}

bool propertyFileOnlyRepeated() {
    return g_propertyFileOnlyRepeated;
}

bool propertyFileRepeatedItsHeader() {
    return g_propertyFileRepeatedItsHeader;
}

const std::optional<UnkeptPropertyFile>& unkeptPropertyFile() {
    return g_unkeptPropertyFile;
}

PropsStore* propsStore(PropertyKind kind) {
    return (kind == PropertyKind::User ? g_userStore : g_configStore).get();
}

void saveChangedProps(Executor& executor) {
    if (g_userStore) g_userStore->saveIfChanged(executor);
}

void finishProps() {
    if (g_userStore) g_userStore->finish();
    g_configStore.reset();
    g_userStore.reset();
}

} // namespace morvane
