#pragma once

#include <string>

#include "libs/parvo/parvo.h"

// The engine reports network failures with the numbers of the Windows HTTP stack, so that codes and texts stay the
// same on every platform; libcurl's results are mapped onto them.

namespace parvo {

inline constexpr int kWinHttpTimeout = 12002;
inline constexpr int kWinHttpInvalidUrl = 12005;
inline constexpr int kWinHttpUnrecognisedScheme = 12006;
inline constexpr int kWinHttpNameNotResolved = 12007;
inline constexpr int kWinHttpInvalidOption = 12009;
inline constexpr int kWinHttpLoginFailure = 12015;
inline constexpr int kWinHttpOperationCancelled = 12017;
inline constexpr int kWinHttpCannotConnect = 12029;
inline constexpr int kWinHttpConnectionError = 12030;
inline constexpr int kWinHttpInvalidServerResponse = 12152;
inline constexpr int kWinHttpInvalidHeader = 12153;
inline constexpr int kWinHttpRedirectFailure = 12156;
inline constexpr int kWinHttpSecureFailure = 12175;
inline constexpr int kWinHttpHeaderCountExceeded = 12181;
inline constexpr int kWinHttpHeaderSizeOverflow = 12182;

/// A libcurl result without a counterpart is this plus libcurl's own code.
inline constexpr parvo_error kCurlErrorBase = 120000;

/// 0 for a result without a counterpart.
int winHttpCodeForCurl(int curlResult);

} // namespace parvo
