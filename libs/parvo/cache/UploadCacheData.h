#pragma once

#include <memory>
#include <string>

namespace parvo {

/// What the resume cache keeps of a chunked upload's initialisation: the service's answer and, beside it, the cloud
/// provider's name (legacy uploads) or the time after which the answer's upload links expire (RAPI uploads).
class IUploadCacheData {
public:
    virtual ~IUploadCacheData() = default;
    virtual std::string getResponse() const = 0;
    virtual void setResponse(std::string response) = 0;
    virtual bool isLegacy() const = 0;
    virtual void clear() = 0;
    /// Both texts are non-empty.
    virtual bool isValid() const = 0;
};

using UploadCacheDataPtr = std::shared_ptr<IUploadCacheData>;

/// Holds the response and a second text; the cache reads the second one directly.
class UploadCacheDataBase : public IUploadCacheData {
public:
    std::string getResponse() const override { return m_response; }
    void setResponse(std::string response) override { m_response = std::move(response); }
    void clear() override {
        m_response.clear();
        m_second.clear();
    }
    bool isValid() const override { return !m_response.empty() && !m_second.empty(); }

protected:
    std::string m_response;
    std::string m_second;
};

class UploadCacheDataLegacy final : public UploadCacheDataBase {
public:
    bool isLegacy() const override { return true; }
    const std::string& cloudProvider() const { return m_second; }
    void setCloudProvider(std::string name) { m_second = std::move(name); }
};

class UploadCacheDataRAPI final : public UploadCacheDataBase {
public:
    bool isLegacy() const override { return false; }
    /// An ISO 8601 date-time.
    const std::string& expiredTime() const { return m_second; }
    void setExpiredTime(std::string time) { m_second = std::move(time); }
};

} // namespace parvo
