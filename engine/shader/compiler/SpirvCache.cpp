/*
 * Keeps the SPIR-V of one permutation's stages in one file, so that a later run with the same
 * compiler input can load it. The file's name is a 128-bit hash of that input, so changed input
 * looks for another file instead of finding old words. load() accepts only the layout that store()
 * writes, and gives the same empty result for a damaged file as for a missing one.
 */
#include "engine/shader/compiler/SpirvCache.h"

#include <cstdlib>
#include <cstring>

#include <xxhash.h>

#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"

// A file is made of words: for each stage a count and that many, then a checksum of all those.

namespace morvane::slpp {

namespace {

uint32_t checksum(const Spirv& words) {
    return static_cast<uint32_t>(XXH3_64bits(words.data(), words.size() * sizeof(uint32_t)));
}

} // namespace

Path spirvCacheFolder() {
    const char* chosen = std::getenv("FORMWELL_SHADER_CACHE");
    return chosen && *chosen ? Path::external(chosen) : Path(PathRoot::WritableCacheDirectory, "shaders");
}

SpirvCacheEntry::SpirvCacheEntry(std::string_view compilerInput) {
    const XXH128_hash_t hash = XXH3_128bits(compilerInput.data(), compilerInput.size());
    m_path = spirvCacheFolder() / fmt::format("{:016x}{:016x}.spirv", hash.high64, hash.low64);
}

std::optional<StageSpirv> SpirvCacheEntry::load() const {
    const std::optional<std::string> bytes = m_path.readAll();
    if (!bytes || bytes->size() < sizeof(uint32_t)) return std::nullopt;
    Spirv words(bytes->size() / sizeof(uint32_t));
    std::memcpy(words.data(), bytes->data(), words.size() * sizeof(uint32_t));

    const uint32_t storedChecksum = words.back();
    words.pop_back();
    if (checksum(words) != storedChecksum) return std::nullopt;

    StageSpirv spirv;
    std::span<const uint32_t> rest = words;
    for (Spirv& stage : spirv.values) {
        // The count takes a word itself, so it must be smaller than what is left: {2, a, b} passes
        // with 2 < 3, while {3, a, b} would read past the end.
        if (rest.empty() || rest.front() >= rest.size()) return std::nullopt;
        stage.assign(rest.begin() + 1, rest.begin() + 1 + rest.front());
        rest = rest.subspan(1 + stage.size());
    }
    return spirv;
}

void SpirvCacheEntry::store(const StageSpirv& spirv) const {
    Spirv words;
    for (const Spirv& stage : spirv.values) {
        words.push_back(static_cast<uint32_t>(stage.size()));
        words.insert(words.end(), stage.begin(), stage.end());
    }
    // The sum is taken before push_back() adds it, which is why load() removes the last word
    // before it compares.
    words.push_back(checksum(words));
    if (!replaceFile(m_path, spirvBytes(words))) logDebug("Cannot cache SPIR-V in {}", m_path);
}

} // namespace morvane::slpp
