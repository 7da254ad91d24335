/*
 * Serves a request body in three phases, a leading text, the wrapped source and a closing text,
 * through repeated calls of read. Each call fills the buffer from one phase alone, and the sent
 * flags and delivered counters carry the position to the next call. The two texts are built on
 * first use and cached, so the length announced and the bytes sent come from the same strings.
 */
#include "libs/parvo/service/MimeSources.h"

#include <cstring>

#include "libs/parvo/core/Log.h"

namespace parvo {

namespace {

constexpr const char* kFormBoundary = "ParvoFormBoundaryWIvk2eqVDQmI3XTV";

} // namespace

uint64_t MimeSources::deliverText(const std::string& text, uint64_t& sent, void* buffer, uint64_t maxLength) {
    std::memset(buffer, 0, maxLength);
    // `sent` must not exceed the text's size, or the unsigned difference wraps. With 10 bytes of
    // text, 8 sent and room for 4, 2 bytes are copied and the other 2 stay zero.
    const uint64_t length = std::min<uint64_t>(text.size() - sent, maxLength);
    std::memcpy(buffer, text.data() + sent, length);
    sent += length;
    return length;
}

MimeSources::MimeSources(std::unique_ptr<DataSource> source, std::string localFilePath)
    : _source(std::move(source)), m_localFilePath(std::move(localFilePath)) {
    PARVO_ASSERT_TEXT(_source, "_source.get()");
}

const std::string& MimeSources::prefix() const {
    // A flag records the build because an empty text is a valid result. Body text set after this
    // first call has no effect.
    if (!m_prefixBuilt) {
        m_prefix = getMimePrefix();
        m_prefixBuilt = true;
    }
    return m_prefix;
}

const std::string& MimeSources::suffix() const {
    if (!m_suffixBuilt) {
        m_suffix = getMimeSuffix();
        m_suffixBuilt = true;
    }
    return m_suffix;
}

uint64_t MimeSources::getLength() const {
    return prefix().size() + _source->getLength() + suffix().size();
}

uint64_t MimeSources::getBytesRead() const {
    if (!m_prefixSent) return m_prefixDelivered;
    return m_prefixDelivered + _source->getBytesRead() + m_suffixDelivered;
}

std::string MimeSources::getContentType() const {
    return std::string("multipart/form-data; boundary=") + kFormBoundary;
}

bool MimeSources::hasMoreData() const {
    return (!m_prefixSent && !prefix().empty()) || (!m_sourceExhausted && _source->hasMoreData()) ||
           (!m_suffixSent && !suffix().empty());
}

bool MimeSources::read(void* buffer, uint64_t maxLength, uint64_t& delivered) {
    PARVO_ASSERT_TEXT(buffer, "dataBuffer");
    PARVO_ASSERT_TEXT(maxLength > 0, "maxDataLength > 0");
    delivered = 0;
    if (!buffer || maxLength == 0) return false;
    if (!m_prefixSent) {
        if (m_prefixDelivered == 0)
            PARVO_ASSERT_TEXT(prefix().size() <= maxLength, "mimePrefix.size() <= maxDataLength");
        if (m_prefixDelivered < prefix().size()) {
            delivered = deliverText(prefix(), m_prefixDelivered, buffer, maxLength);
            m_prefixSent = m_prefixDelivered == prefix().size();
            return true;
        }
        m_prefixSent = true;
    }
    if (!m_sourceExhausted) {
        uint64_t count = 0;
        if (!_source->read(buffer, maxLength, count)) return false;
        // A successful read of zero bytes means the source has ended; the same call then goes on
        // to the suffix.
        if (count != 0) {
            delivered = count;
            return true;
        }
        m_sourceExhausted = true;
    }
    if (m_suffixSent) return true;
    if (m_suffixDelivered == 0) PARVO_ASSERT_TEXT(suffix().size() < maxLength, "mimeSuffix.size() < maxDataLength");
    if (m_suffixDelivered < suffix().size()) delivered = deliverText(suffix(), m_suffixDelivered, buffer, maxLength);
    m_suffixSent = m_suffixDelivered == suffix().size();
    return true;
}

} // namespace parvo
