#include "engine/core/InMemoryFile.h"

#include <algorithm>
#include <mutex>

#include "engine/core/Assert.h"
#include "engine/core/StringMap.h"

namespace morvane {

namespace {

constexpr const char* kReadOnlyMessage = "We don't support writing to in-memory files.";

struct InMemoryAsset {
    int references = 1;
    std::vector<std::byte> bytes;
};

struct Registry {
    std::mutex mutex;
    StringMap<InMemoryAsset> assets;
    uint32_t nextNumber = 0;
};

/// Never destroyed, so that static objects may release their assets.
Registry& inMemoryAssets() {
    static Registry& instance = *new Registry;
    return instance;
}

/// Calls `action` under the lock if the path is registered, and returns whether it is.
template <class Action>
bool withAsset(const Path& path, Action action) {
    const std::lock_guard lock(inMemoryAssets().mutex);
    const auto entry = inMemoryAssets().assets.find(path.relative());
    if (entry == inMemoryAssets().assets.end()) return false;
    action(entry->second);
    if (entry->second.references == 0) inMemoryAssets().assets.erase(entry);
    return true;
}

} // namespace

Path InMemoryFile::registerAsset(std::string_view extension, std::vector<std::byte> bytes) {
    const std::lock_guard lock(inMemoryAssets().mutex);
    Path path(PathRoot::InMemory, fmt::format("{}.{}", inMemoryAssets().nextNumber++, extension));
    inMemoryAssets().assets[path.relative()] = {.bytes = std::move(bytes)};
    return path;
}

Path InMemoryFile::registerAsset(std::string_view extension, std::string_view text) {
    const auto bytes = std::as_bytes(std::span(text));
    return registerAsset(extension, std::vector(bytes.begin(), bytes.end()));
}

void InMemoryFile::releaseAsset(const Path& path) {
    if (!withAsset(path, [](InMemoryAsset& asset) { --asset.references; }))
        MORVANE_FAIL("Attempted to release a non-existent in-memory asset.");
}

bool InMemoryFile::exists(const Path& path) {
    return withAsset(path, [](const InMemoryAsset&) {});
}

uint64_t InMemoryFile::assetSize(const Path& path) {
    uint64_t size = 0;
    withAsset(path, [&](const InMemoryAsset& asset) { size = asset.bytes.size(); });
    return size;
}

std::unique_ptr<File> InMemoryFile::open(const Path& path) {
    std::unique_ptr<File> file;
    withAsset(path, [&](InMemoryAsset& asset) {
        file.reset(new InMemoryFile(path, asset.bytes));
        ++asset.references;
    });
    return file;
}

InMemoryFile::InMemoryFile(const Path& path, std::span<const std::byte> bytes)
    : File(path), m_data(bytes.data()), m_size(std::ssize(bytes)) {}

InMemoryFile::~InMemoryFile() {
    releaseAsset(path());
}

int64_t InMemoryFile::read(void* destination, int64_t count) {
    if (count < 0) return -1;
    if (!m_data) return 0;
    count = std::min(count, m_size - m_position);
    std::copy_n(m_data + m_position, count, static_cast<std::byte*>(destination));
    m_position += count;
    return count;
}

int64_t InMemoryFile::write(const void*, int64_t) {
    MORVANE_FAIL(kReadOnlyMessage);
    return -1;
}

bool InMemoryFile::flush() {
    MORVANE_FAIL(kReadOnlyMessage);
    return false;
}

bool InMemoryFile::seek(SeekOrigin origin, int64_t offset) {
    const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? m_position : m_size;
    if (offset < -base || offset > m_size - base) return false;
    m_position = base + offset;
    return true;
}

bool InMemoryFile::close() {
    m_data = nullptr;
    m_position = 0;
    return false;
}

} // namespace morvane
