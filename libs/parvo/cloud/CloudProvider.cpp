/*
 * Keeps the list of uploaded chunks for both kinds of store and checks that it is complete. The
 * stores add to it through recordChunk, which also writes to the resume cache when the upload is
 * resumable; verifyChunks then reloads and sorts the list and looks for gaps. configure takes no
 * lock, so it belongs before any of this.
 */
#include "libs/parvo/cloud/CloudProvider.h"

#include <algorithm>

#include "libs/parvo/cache/SqliteResumeCache.h"
#include "libs/parvo/cloud/AmazonCloud.h"
#include "libs/parvo/cloud/AzureCloud.h"
#include "libs/parvo/core/Log.h"

namespace parvo {

// Names are compared exactly, so "Azure" with a capital also ends at the Amazon fallback; the
// result is never null.
std::unique_ptr<CloudProvider> CloudProvider::CreateCloud(const std::string& name) {
    PARVO_LOG(PARVO_LOG_DEBUG, "CreateCloudProvider called with cloudProvider: %s", name.c_str());
    if (name == "aws") return std::make_unique<AmazonCloud>();
    if (name == "azure") return std::make_unique<AzureCloud>();
    PARVO_LOG(PARVO_LOG_WARN, "CreateCloudProvider is neither aws or azure. Falling back to AmazonServer");
    return std::make_unique<AmazonCloud>();
}

void CloudProvider::configure(std::string uploadUrl, int32_t serverType, std::string filePath,
                              std::shared_ptr<SqliteResumeCache> cache, bool resumable, std::string contentMD5) {
    m_uploadUrl = std::move(uploadUrl);
    m_serverType = serverType;
    m_filePath = std::move(filePath);
    m_cache = std::move(cache);
    m_resumable = resumable;
    m_contentMD5 = std::move(contentMD5);
}

CloudProvider::ChunkList CloudProvider::chunks() {
    std::lock_guard lock(m_lock);
    return m_chunks;
}

// The caller must hold m_lock, as both stores do. A number already listed keeps its first text and
// gives false, so a repeated answer writes nothing to the cache. A cache error leaves through
// error, while the chunk stays listed and the result stays true.
bool CloudProvider::recordChunk(int32_t number, const std::string& text, ErrorPtr& error) {
    const bool known =
        std::any_of(m_chunks.begin(), m_chunks.end(), [&](const auto& chunk) { return chunk.first == number; });
    if (known) return false;
    m_chunks.emplace_back(number, text);
    if (m_resumable && m_cache) m_cache->insertUploadedChunkEtag(m_filePath, number, text, &error);
    return true;
}

void CloudProvider::getEtagsFromDB(const std::string& filePath) {
    std::lock_guard lock(m_lock);
    if (m_resumable && m_cache) {
        ChunkList rows;
        m_cache->getUploadedChunksEtags(filePath, rows);
        if (!rows.empty()) {
            PARVO_LOG(PARVO_LOG_DEBUG, "Got these Etags from database for file: %s", filePath.c_str());
            for (const auto& [number, text] : rows) {
                PARVO_LOG(PARVO_LOG_DEBUG, "%s : %s", std::to_string(number).c_str(), text.c_str());
            }
            // Chunks of an earlier run come in here. The rows replace the list rather than join
            // it, so a chunk that memory alone holds is dropped; without rows the list stays as it
            // was.
            m_chunks = std::move(rows);
        } else {
            PARVO_LOG(PARVO_LOG_DEBUG, "Size of Etags is zero from database:");
        }
    }
    // Answers may arrive in any order, and the walk in verifyChunks relies on ascending numbers.
    std::sort(m_chunks.begin(), m_chunks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// With chunk 2 missing, 2 found and 3 expected, the text is "Chunks: 2 found missing", a line
// break and "Missing chunks"; the two counts go to the log alone.
std::string CloudProvider::generateErrorMsg(const std::vector<int32_t>& duplicates, const std::vector<int32_t>& missing,
                                            uint64_t found, uint64_t expected) {
    std::string text;
    const auto list = [&](const std::vector<int32_t>& numbers, const char* ending) {
        text += "Chunks: ";
        for (const int32_t number : numbers)
            text += std::to_string(number) + " ";
        text += ending;
        text += "\n";
    };
    if (!duplicates.empty()) list(duplicates, "found duplicated.");
    if (!missing.empty()) list(missing, "found missing");
    if (found != expected) {
        text += "Missing chunks";
        PARVO_LOG(PARVO_LOG_ERROR, "Expected chunks: %llu", static_cast<unsigned long long>(expected));
        PARVO_LOG(PARVO_LOG_ERROR, "Found chunks: %llu", static_cast<unsigned long long>(found));
    }
    PARVO_LOG(PARVO_LOG_ERROR, "Finalise error: %s", text.c_str());
    return text;
}

bool CloudProvider::verifyChunks(std::string& errorMessage, uint64_t expectedCount) {
    getEtagsFromDB(m_filePath);
    std::vector<int32_t> duplicates;
    std::vector<int32_t> missing;
    int64_t next = 1;
    int64_t last = 0;
    uint64_t found = 0;
    // For chunks 1, 2 and 5, next is 3 when 5 comes up, so 3 and 4 are noted as missing, found
    // becomes 3 and next 6.
    for (const auto& [number, text] : chunks()) {
        if (number == next) {
            ++found;
            ++next;
            last = number;
        } else if (number == last) {
            PARVO_ASSERT_TEXT(false, "false && \"Duplicate chunks found in DB. DB schema doesn't allow this.\"");
            duplicates.push_back(number);
        } else if (number > next) {
            for (int64_t gap = next; gap < number; ++gap)
                missing.push_back(static_cast<int32_t>(gap));
            ++found;
            last = number;
            next = number + 1;
        } else {
            // A number below 1 is no chunk of this upload; it counts as a repetition.
            duplicates.push_back(number);
        }
    }
    // The count catches what the walk cannot see: chunks 1 and 2 of 3 leave no gap, but found is
    // 2.
    if (duplicates.empty() && missing.empty() && found == expectedCount) return true;
    errorMessage = generateErrorMsg(duplicates, missing, found, expectedCount);
    return false;
}

} // namespace parvo
