#pragma once

#include <cstdint>
#include <string>

#include "libs/parvo/core/Text.h"
#include "libs/parvo/parvo.h"

namespace parvo {

/// "PUT" ... "PATCH"; any other value reports "FALSE" to the assert callback and yields "GET".
const char* verbName(parvo_http_verb verb);

namespace ParvoHttpUtils {

/// PUT, POST and PATCH: the verbs that carry a body, and that uploads accept.
bool isBodyVerb(parvo_http_verb verb);
/// GET, HEAD and OPTIONS. DELETE is in neither class.
bool isBodylessVerb(parvo_http_verb verb);
bool isSuccessStatus(parvo_http_status status);
bool isErrorStatus(parvo_http_status status);

/// name ": " value, the pairs joined by CR LF with none after the last.
std::string joinHeaders(const HeaderList& headers);

/// The reply to a ranged request: "bytes first-last/total" with first at `start`, and within `length` (0: open) and
/// the total ("*" passes).
bool validateContentRangeHeader(const std::string& value, uint64_t start, uint64_t length);

} // namespace ParvoHttpUtils

/// "bytes first-last/total"; `total` may be "*" or empty.
bool parseContentRangeHeader(const std::string& value, uint64_t& first, uint64_t& last, std::string& total);

} // namespace parvo
