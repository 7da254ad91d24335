#include "libs/parvo/core/Error.h"

#include <cerrno>
#include <cstring>

#include "engine/platform/NativeFileSystem.h"
#include "engine/platform/SystemInfo.h"
#include "libs/parvo/core/Log.h"

namespace parvo {

namespace {

struct ErrorRow {
    parvo_error code;
    const char* text;
};

// 30, 38 and 43 are produced but have no text, and neither have 31 (a file or resource that changed during the
// transfer) and 39 (a path too long): their messages say what happened.
constexpr ErrorRow kErrorTexts[] = {
    {PARVO_ERROR_NONE, "Success"},
    {PARVO_ERROR_UNKNOWN, "Unknown Error"},
    {PARVO_ERROR_INSTANCE_NOT_INITIALISED, "PARVO Instance Not Initialised"},
    {PARVO_ERROR_INSTANCE_RELEASED, "PARVO Instance Released"},
    {PARVO_ERROR_INVALID_PARAMETERS, "Invalid Parameters"},
    {PARVO_ERROR_CANCELLED, "Cancelled"},
    {PARVO_ERROR_NOT_IMPLEMENTED, "Not Implemented"},
    {PARVO_ERROR_DOWNLOAD_FAILED, "Download Failed"},
    {PARVO_ERROR_INVALID_HTTP_VERB, "Invalid HTTP Verb"},
    {PARVO_ERROR_UPLOAD_READ_FAILED, "Upload Failed to Read File"},
    {PARVO_ERROR_WRITE_STREAM, "Write Stream Failure"},
    {PARVO_ERROR_READ_STREAM, "Read Stream Failure"},
    {PARVO_ERROR_INVALID_ENDPOINT, "Invalid Endpoint"},
    {PARVO_ERROR_INVALID_BYTE_RANGE, "Invalid Byte Range Requested"},
    {PARVO_ERROR_REQUEST_STREAM, "Could Not Create Request Stream"},
    {PARVO_ERROR_NO_URL, "No URL For Request"},
    {PARVO_ERROR_INVALID_OUTPUT_FILE, "Invalid Output File"},
    {PARVO_ERROR_NO_REQUEST_BODY_CALLBACK, "No Request Body Callback Registered"},
    {PARVO_ERROR_INVALID_INPUT_FILE, "Invalid Input File"},
    {PARVO_ERROR_OPERATION, "PARVO Operation Error"},
    {PARVO_ERROR_PROXY, "Proxy Error"},
    {PARVO_ERROR_UNTRUSTED_CERTIFICATE, "Unknown (Untrusted) Server Certificate"},
    {PARVO_ERROR_NO_COMPLETION_CALLBACK, "No Completion Callback Registered"},
    {PARVO_ERROR_NO_ERROR_CALLBACK, "No Error Callback Registered"},
    {PARVO_ERROR_NO_CANCELLATION_CALLBACK, "No Cancellation Callback Registered"},
    {PARVO_ERROR_NO_RESPONSE_BODY_CALLBACK, "No Response Body Callback Registered"},
    {PARVO_ERROR_NO_CONTENT_LENGTH_CALLBACK, "No Content Length Callback Registered"},
    {PARVO_ERROR_NOT_ENOUGH_DATA, "Not Enough Data"},
    {PARVO_ERROR_TOO_MUCH_DATA, "Too much Data"},
    {PARVO_ERROR_TIMEOUT, "Timeout"},
    {PARVO_ERROR_NETWORK, "Network Error"},
    {PARVO_ERROR_DISK_FULL, "Insufficient disk space"},
    {PARVO_ERROR_FILE_LOCKED, "File was locked"},
    {PARVO_ERROR_INVALID_FILE_NAME, "Invalid file name"},
    {PARVO_ERROR_FILE_NOT_FOUND, "File not found"},
    {PARVO_ERROR_NO_PARENT_FOLDER, "Parent folder does not exist"},
    {PARVO_ERROR_CHUNK_HTTP, "Chunk failed with HTTP error"},
    {PARVO_ERROR_CHUNK_RETRY, "Chunk retry failed with error"},
    {PARVO_ERROR_NO_STATUS_LINE_CALLBACK, "No StatusLine Callback Registered"},
    {PARVO_ERROR_FINALISE, "Finalise call failed"},
    {PARVO_ERROR_SQLITE, "SQLite Operation"},
    {PARVO_ERROR_SQLITE_SCHEMA, "SQLite schema mismatch"},
    {PARVO_ERROR_SQLITE_QUERY, "SQLite query error"},
    {PARVO_ERROR_SQLITE_INTEGRITY, "SQLite integrity check failed"},
    {PARVO_ERROR_SQLITE_FOREIGN_KEY, "SQLite foreign key check failed"},
};

struct NamedCode {
    int code;
    const char* name;
};

constexpr NamedCode kWinHttpNames[] = {
    {12004, "WinHTTP Internal Error"},
    {12005, "WinHTTP Invalid URL"},
    {12006, "WinHTTP Unrecognised Scheme"},
    {12007, "WinHTTP Name Not Resolved"},
    {12009, "WinHTTP Invalid Option"},
    {12011, "WinHTTP Option Not Settable"},
    {12012, "WinHTTP Shutdown"},
    {12015, "WinHTTP Login Failure"},
    {12017, "WinHTTP Operation Cancelled"},
    {12018, "WinHTTP Incorrect Handle Type"},
    {12019, "WinHTTP Incorrect Handle State"},
    {12029, "WinHTTP Cannot Connect"},
    {12030, "WinHTTP Connection Error"},
    {12032, "WinHTTP Resend Request"},
    {12044, "WinHTTP Client Authentication Certificate Needed"},
    {12100, "WinHTTP Cannot Call Before Open"},
    {12101, "WinHTTP Cannot Call Before Send"},
    {12102, "WinHTTP Cannot Call After Send"},
    {12103, "WinHTTP Cannot Call After Open"},
    {12150, "WinHTTP Header Not Found"},
    {12152, "WinHTTP Invalid Server Response"},
    {12153, "WinHTTP Invalid Header"},
    {12156, "WinHTTP Redirect Failure"},
    {12166, "WinHTTP Bad Auto Proxy Script"},
    {12167, "WinHTTP Unable To Download Script"},
    {12175, "WinHTTP Secure Failure"},
    {12176, "WinHTTP Unhandled Script Type"},
    {12177, "WinHTTP Script Execution Failure"},
    {12178, "WinHTTP Auto Proxy Service Error"},
    {12180, "WinHTTP Autodetection Failed"},
    {12181, "WinHTTP Header Count Exceeded"},
    {12182, "WinHTTP Header Size Overflow"},
    {12183, "WinHTTP Chunked Encoding Header Size Overflow"},
    {12184, "WinHTTP Response Drain Overflow"},
    {12185, "WinHTTP Client Certificate No Private Key"},
    {12186, "WinHTTP Client Certificate Cannot Access Private Key"},
};

bool parentExists(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return true;
    const auto status = morvane::platform::fileStatus(slash == 0 ? "/" : path.substr(0, slash));
    return status && status->isDirectory;
}

} // namespace

const char* errorText(parvo_error code) {
    if (code >= PARVO_ERROR_PLATFORM_STATUS) return "Platform Status";
    for (const ErrorRow& row : kErrorTexts) {
        if (row.code == code) return row.text;
    }
    return "Unrecognised parvo_error";
}

std::string ParvoError::describe() const {
    std::string text = std::string(errorText(m_code)) + ", " + m_message;
    if (m_code == PARVO_ERROR_TIMEOUT && m_elapsedMs != 0) text += " t=" + std::to_string(m_elapsedMs);
    return text;
}

std::string ParvoHTTPError::describe() const {
    return std::to_string(m_httpStatus) + ", " + m_httpMessage;
}

ErrorPtr makeParvoError(parvo_error code, std::string message) {
    return std::make_shared<ParvoError>(code, std::move(message));
}

std::shared_ptr<ParvoHTTPError> makeParvoHTTPError(parvo_http_status status, const std::string& message,
                                                   parvo_error code) {
    return std::make_shared<ParvoHTTPError>(status, message, code);
}

std::string ParvoRange::headerValue() const {
    std::string value = "bytes=" + std::to_string(offset) + "-";
    if (length != 0) value += std::to_string(offset + length - 1);
    return value;
}

FileErrorKind fileErrorFromErrno(int systemError, const std::string& path) {
    switch (systemError) {
        case 0: return FileErrorKind::none;
        case EBADF: return FileErrorKind::badHandle;
        case ENOSPC:
        case EDQUOT: return FileErrorKind::diskFull;
        case EBUSY:
        case ETXTBSY:
        case EWOULDBLOCK: return FileErrorKind::locked;
        case EINVAL:
        case EILSEQ: return FileErrorKind::invalidName;
        case ENOENT:
        case ENOTDIR: return parentExists(path) ? FileErrorKind::notFound : FileErrorKind::parentMissing;
        case EACCES:
        case EPERM:
        case EROFS: return FileErrorKind::accessDenied;
        case ENAMETOOLONG: return FileErrorKind::pathTooLong;
        default: return FileErrorKind::other;
    }
}

bool isWinHttpError(int code) {
    return code >= 12001 && code <= 12188;
}

const char* winHttpErrorName(int code) {
    for (const NamedCode& row : kWinHttpNames) {
        if (row.code == code) return row.name;
    }
    return "Unmapped WinHTTP Error Code";
}

namespace WindowsPARVOUtils {

std::string getErrorString(const std::string& prefix, int code) {
    if (isWinHttpError(code))
        return prefix + ". " + winHttpErrorName(code) + ". last error code = " + std::to_string(code) + " ";
    const std::optional<std::string> text =
        code != 0 ? morvane::platform::knownErrorMessage(code) : std::optional<std::string>();
    std::string result = prefix;
    result += text ? ". " + *text + "," : std::string("Unmapped Error Code.");
    return result + " last error code = " + std::to_string(static_cast<unsigned>(code)) + " ";
}

} // namespace WindowsPARVOUtils

} // namespace parvo
