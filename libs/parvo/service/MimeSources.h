#pragma once

#include <memory>
#include <string>

#include "libs/parvo/data/DataSource.h"

namespace parvo {

/// A request body that is another source with a fixed text before it and after it. The prefix and the suffix each
/// travel in reads of their own, a text longer than the read buffer over several; the source is read once, from start
/// to end.
class MimeSources : public DataSource {
public:
    MimeSources(std::unique_ptr<DataSource> source, std::string localFilePath);

    bool hasMoreData() const override;
    bool read(void* buffer, uint64_t maxLength, uint64_t& delivered) override;
    uint64_t getBytesRead() const override;
    uint64_t getLength() const override;
    std::string getContentType() const override;
    bool isFirstRange() const override { return _source->isFirstRange(); }
    bool isLastRange() const override { return _source->isLastRange(); }
    std::string getMD5() const override { return _source->getMD5(); }
    int32_t getError(std::string& message) const override { return _source->getError(message); }

protected:
    virtual std::string getMimePrefix() const = 0;
    virtual std::string getMimeSuffix() const = 0;

private:
    const std::string& prefix() const;
    const std::string& suffix() const;
    /// Puts the next piece of `text` alone into the cleared buffer, from `sent` on.
    static uint64_t deliverText(const std::string& text, uint64_t& sent, void* buffer, uint64_t maxLength);

    std::unique_ptr<DataSource> _source;
    std::string m_localFilePath;
    bool m_prefixSent = false;
    bool m_sourceExhausted = false;
    bool m_suffixSent = false;
    uint64_t m_prefixDelivered = 0;
    uint64_t m_suffixDelivered = 0;
    mutable std::string m_prefix;
    mutable std::string m_suffix;
    mutable bool m_prefixBuilt = false;
    mutable bool m_suffixBuilt = false;
};

/// The body of a sync or storage service request: chunk bytes as they are, or a manifest as the text before an
/// empty source.
class ServiceSource final : public MimeSources {
public:
    using MimeSources::MimeSources;
    void setBodyText(std::string text) { m_bodyText = std::move(text); }
    std::string getContentType() const override { return "application/octet-stream"; }

protected:
    std::string getMimePrefix() const override { return m_bodyText; }
    std::string getMimeSuffix() const override { return {}; }

private:
    std::string m_bodyText;
};

using SyncServiceSource = ServiceSource;
using StorageServiceSource = ServiceSource;

/// A chunk of a content-service upload, under the block-transfer media type.
class ContentServiceSource final : public MimeSources {
public:
    using MimeSources::MimeSources;
    std::string getContentType() const override { return "application/vnd.orvelcloud.bulk-transfer+json"; }

protected:
    std::string getMimePrefix() const override { return {}; }
    std::string getMimeSuffix() const override { return {}; }
};

} // namespace parvo
