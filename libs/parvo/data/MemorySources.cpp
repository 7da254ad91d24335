// The sources that need no file: strings, form parameters, the client's memory and nothing.
#include <algorithm>
#include <cstring>

#include "libs/parvo/core/Digest.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/data/DataSource.h"
#include "libs/parvo/transfer/ClientCallbackHandler.h"

namespace parvo {

namespace {

// Owns its text, so nothing the caller does to its own string afterwards changes the body.
// `m_position` never passes the size.
class StringSource : public DataSource {
public:
    StringSource(std::string body, std::string contentType)
        : m_body(std::move(body)), m_contentType(std::move(contentType)) {}

    bool hasMoreData() const override { return m_position < m_body.size(); }
    bool read(void* buffer, uint64_t maxLength, uint64_t& delivered) override {
        // The last read is cut to what is left: a 10-byte body read 4 bytes at a time gives 4, 4,
        // 2 and then 0, still with success.
        const uint64_t count = hasMoreData() ? std::min<uint64_t>(maxLength, m_body.size() - m_position) : 0;
        if (count != 0) std::memcpy(buffer, m_body.data() + m_position, count);
        m_position += count;
        delivered = count;
        return true;
    }
    uint64_t getBytesRead() const override { return m_position; }
    uint64_t getLength() const override { return m_body.size(); }
    std::string getContentType() const override { return m_contentType; }
    // Covers the whole text, however much of it has been read.
    std::string getMD5() const override { return getMD5ChecksumOfBuffer(m_body.data(), m_body.size(), true); }

private:
    std::string m_body;
    std::string m_contentType;
    uint64_t m_position = 0;
};

std::string withPlusForSpaces(std::string parameters) {
    // The search resumes behind the "+" just written: "a%20%20b" becomes "a+%20b", then "a++b". An
    // encoded percent sign, as in "%2520", does not match and stays.
    for (size_t at = parameters.find("%20"); at != std::string::npos; at = parameters.find("%20", at + 1)) {
        parameters.replace(at, 3, "+");
    }
    return parameters;
}

/// Form parameters as a request body, with the spaces that arrive encoded as "%20" sent as "+".
class FormEncodedParametersSource final : public StringSource {
public:
    // The replacement comes before the base is built, so length and digest describe the text as
    // sent: "a%20b" counts 3 bytes.
    explicit FormEncodedParametersSource(const std::string& parameters)
        : StringSource(withPlusForSpaces(parameters), "application/x-www-form-urlencoded") {}
};

// Asks the client for the length once, at construction, and for the bytes on each read, by
// position. It keeps no copy of them.
class MemorySource final : public DataSource {
public:
    explicit MemorySource(std::shared_ptr<ClientCallbackHandler> handler) : m_handler(std::move(handler)) {
        // Without a handler the length stays 0, so `hasMoreData` is false from the start.
        if (m_handler) m_handler->invokeRequestBodyContentLengthCallback(&m_length);
    }

    bool hasMoreData() const override { return m_position < m_length; }
    bool read(void* buffer, uint64_t maxLength, uint64_t& delivered) override {
        PARVO_ASSERT_TEXT(buffer, "dataBuffer");
        PARVO_ASSERT_TEXT(m_handler, "_callbackHandler.get()");
        delivered = 0;
        // Nothing can be fetched here, which counts as a successful read of 0 bytes and sets no
        // error.
        if (!buffer || !m_handler) return true;
        // Bytes that the client leaves unwritten go out as zeros, never as what the buffer held before.
        std::memset(buffer, 0, maxLength);
        // Starts at 0, so a callback that reports no count delivers nothing.
        uint64_t count = 0;
        m_handler->invokeRequestBodyCallback(m_position, buffer, &count, maxLength);
        if (count > maxLength) {
            // The client cannot have written more than the buffer holds: what it reported is not its body.
            m_error = "Request body callback reported " + std::to_string(count) + " bytes for a buffer of " +
                      std::to_string(maxLength);
            // Position and `delivered` are untouched, so none of the refused bytes count as read.
            // The message set above is what makes `getError` report the failure.
            return false;
        }
        m_position += count;
        delivered = count;
        return true;
    }
    uint64_t getBytesRead() const override { return m_position; }
    uint64_t getLength() const override { return m_length; }
    int32_t getError(std::string& message) const override {
        // The message doubles as the error flag: it is empty until a read fails.
        if (m_error.empty()) return PARVO_ERROR_NONE;
        message = m_error;
        return PARVO_ERROR_TOO_MUCH_DATA;
    }

private:
    std::shared_ptr<ClientCallbackHandler> m_handler;
    uint64_t m_position = 0;
    uint64_t m_length = 0;
    std::string m_error;
};

// The empty body: it has no data from the start, and a read of it succeeds with 0 bytes.
class NullSource final : public DataSource {
public:
    bool hasMoreData() const override { return false; }
    bool read(void*, uint64_t, uint64_t& delivered) override {
        delivered = 0;
        return true;
    }
    uint64_t getBytesRead() const override { return 0; }
    uint64_t getLength() const override { return 0; }
};

} // namespace

std::unique_ptr<DataSource> makeStringSource(std::string body, std::string contentType) {
    return std::make_unique<StringSource>(std::move(body), std::move(contentType));
}

std::unique_ptr<DataSource> makeFormEncodedParametersSource(const std::string& parameters) {
    return std::make_unique<FormEncodedParametersSource>(parameters);
}

std::unique_ptr<DataSource> makeMemorySource(std::shared_ptr<ClientCallbackHandler> handler) {
    return std::make_unique<MemorySource>(std::move(handler));
}

std::unique_ptr<DataSource> makeNullSource() {
    return std::make_unique<NullSource>();
}

} // namespace parvo
