#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "libs/parvo/parvo.h"

namespace parvo {

/// How every engine failure travels: a code of `parvo_error` and a message, shared by whoever must report it.
class ParvoError {
public:
    ParvoError(parvo_error code, std::string message) : m_code(code), m_message(std::move(message)) {}
    virtual ~ParvoError() = default;
    ParvoError(const ParvoError&) = delete;
    ParvoError& operator=(const ParvoError&) = delete;

    parvo_error code() const { return m_code; }
    const std::string& message() const { return m_message; }
    /// Milliseconds since the transfer started, set when the transfer records the error.
    uint64_t elapsedMs() const { return m_elapsedMs; }
    void setElapsedMs(uint64_t milliseconds) { m_elapsedMs = milliseconds; }

    virtual std::string describe() const;

private:
    parvo_error m_code;
    std::string m_message;
    uint64_t m_elapsedMs = 0;
};

/// A failure that came with an HTTP response.
class ParvoHTTPError : public ParvoError {
public:
    ParvoHTTPError(parvo_http_status status, const std::string& message, parvo_error code)
        : ParvoError(code, message), m_httpStatus(status), m_httpMessage(message) {}

    parvo_http_status getHttpStatus() const { return m_httpStatus; }
    const std::string& getResponseBody() const { return m_responseBody; }
    void setResponseBody(std::string body) { m_responseBody = std::move(body); }

    std::string describe() const override;

private:
    parvo_http_status m_httpStatus;
    std::string m_httpMessage;
    std::string m_responseBody;
};

using ErrorPtr = std::shared_ptr<ParvoError>;

ErrorPtr makeParvoError(parvo_error code, std::string message);
std::shared_ptr<ParvoHTTPError> makeParvoHTTPError(parvo_http_status status, const std::string& message,
                                                   parvo_error code);

/// The text of `parvoErrorString`.
const char* errorText(parvo_error code);

/// A byte range of a resource; a length of 0 runs to the end.
class ParvoRange {
public:
    ParvoRange() = default;
    ParvoRange(uint64_t offset, uint64_t length) : offset(offset), length(length) {}
    virtual ~ParvoRange() = default;
    ParvoRange(const ParvoRange&) = default;
    ParvoRange& operator=(const ParvoRange&) = default;

    /// The value of a Range header: "bytes=first-last", or "bytes=first-" for an open range.
    std::string headerValue() const;

    uint64_t offset = 0;
    uint64_t length = 0;
};

/// A range that is one numbered chunk; -1 when it is none.
class ParvoNumberedRange : public ParvoRange {
public:
    ParvoNumberedRange() = default;
    ParvoNumberedRange(uint64_t offset, uint64_t length, int32_t chunkNumber)
        : ParvoRange(offset, length), chunkNumber(chunkNumber) {}

    int32_t chunkNumber = -1;
};

/// What went wrong with a file, whatever the system said.
enum class FileErrorKind : int32_t {
    none,
    badHandle,
    diskFull,
    locked,
    invalidName,
    notFound,
    parentMissing,
    accessDenied,
    pathTooLong,
    other,
};

/// `path` tells a missing file from a missing parent folder.
FileErrorKind fileErrorFromErrno(int systemError, const std::string& path);

/// The numbers of the Windows HTTP stack, 12001 to 12188, in which the engine reports network failures.
bool isWinHttpError(int code);
/// "WinHTTP Name Not Resolved" ...; "Unmapped WinHTTP Error Code" for the others.
const char* winHttpErrorName(int code);

namespace WindowsPARVOUtils {

/// `prefix`, then for a WinHTTP number ". ", its name and "."; for any other the system's text, as in
/// "Open failed. No such file or directory,"; then " last error code = ", the number and a blank.
std::string getErrorString(const std::string& prefix, int code);

} // namespace WindowsPARVOUtils

} // namespace parvo
