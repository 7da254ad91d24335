#include "libs/parvo/transfer/MimeSourceFactory.h"

#include <algorithm>

#include "libs/parvo/core/Log.h"
#include "libs/parvo/data/DataSink.h"
#include "libs/parvo/data/DataSource.h"
#include "libs/parvo/service/ContentServiceSourceFactory.h"
#include "libs/parvo/service/OrvelServiceSourceFactory.h"

namespace parvo {

std::unique_ptr<MimeSourceFactory> MimeSourceFactory::create(parvo_server_type serverType,
                                                             std::shared_ptr<SqliteResumeCache> resumeCache,
                                                             const std::string& targetPath,
                                                             int32_t tryResumableTransfer, uint64_t uploadThreshold) {
    switch (serverType) {
        case PARVO_SERVER_TYPE_SYNC_SERVICE:
            return std::make_unique<SyncServiceSourceFactory>(std::move(resumeCache), targetPath, tryResumableTransfer,
                                                              uploadThreshold);
        case PARVO_SERVER_TYPE_STORAGE_SERVICE:
            return std::make_unique<StorageServiceSourceFactory>(std::move(resumeCache), targetPath,
                                                                 tryResumableTransfer);
        case PARVO_SERVER_TYPE_CONTENT_SERVICE:
            return std::make_unique<ContentServiceSourceFactory>(std::move(resumeCache), targetPath,
                                                                 tryResumableTransfer);
        default: return std::make_unique<NoMimeSourceFactory>();
    }
}

std::unique_ptr<DataSource> NoMimeSourceFactory::createChunkSource(const std::string&,
                                                                   std::unique_ptr<DataSource> body) {
    return body;
}

std::unique_ptr<DataSource> NoMimeSourceFactory::createInitialisationSource(
    std::unique_ptr<DataSource>, const std::shared_ptr<ClientCallbackHandler>&) {
    return makeNullSource();
}

std::unique_ptr<DataSource> NoMimeSourceFactory::createFinalisationSource(const std::string&, const std::string&,
                                                                          uint64_t) {
    return makeNullSource();
}

std::unique_ptr<DataSink> NoMimeSourceFactory::createInitialisationSink(
    const std::shared_ptr<ClientCallbackHandler>& handler) {
    return makeMemorySink(handler, 0);
}

parvo_http_verb NoMimeSourceFactory::getFinalisationMethod() {
    PARVO_ASSERT_TEXT(false, "false && \"getFinalisationMethod() called when isFinalisationNeeded() returns false\"");
    return PARVO_HTTP_GET;
}

std::string NoMimeSourceFactory::getInitialisationUrl(const std::string& url) {
    PARVO_ASSERT_TEXT(false, "false && \"getInitialisationUrl() called when isInitialisationNeeded() returns false\"");
    return url;
}

std::string NoMimeSourceFactory::getFinalisationUrl(const std::string& url, const std::string&) {
    PARVO_ASSERT_TEXT(false, "false && \"getFinalisationUrl() called when isFinalisationNeeded() returns false\"");
    return url;
}

bool NoMimeSourceFactory::initialisationWillCompleteTransfer() {
    PARVO_ASSERT_TEXT(false,
                      "false && \"initialisationWillCompleteTransfer() called when isInitialisationNeeded() returns "
                      "false\"");
    return false;
}

parvo_http_verb NoMimeSourceFactory::getInitialisationMethod() {
    PARVO_ASSERT_TEXT(false,
                      "false && \"getInitialisationMethod() called when isInitialisationNeeded() returns false\"");
    return PARVO_HTTP_HEAD;
}

bool NoMimeSourceFactory::processInitialisationResponse(parvo_http_status, const std::shared_ptr<IUploadCacheData>&,
                                                        bool& transferComplete) {
    transferComplete = false;
    return true;
}

bool isEntityHeader(const std::string& name) {
    static constexpr const char* kEntityHeaders[] = {"Content-Length",   "ETag",          "Content-MD5",
                                                     "Content-Location", "Content-Range", "Last-Modified",
                                                     "Content-Encoding"};
    return std::any_of(std::begin(kEntityHeaders), std::end(kEntityHeaders),
                       [&](const char* entity) { return PARVOUtils::equalsIgnoreCase(name, entity); });
}

HeaderList::iterator findEntityHeader(HeaderList::iterator first, HeaderList::iterator last) {
    return std::find_if(first, last, [](const auto& pair) { return isEntityHeader(pair.first); });
}

} // namespace parvo
