/*
 * Passes the caller's reason on to the severe log and keeps no state.
 */
#include "engine/xr/HeadsetUtil.h"

#include "engine/core/Log.h"

namespace morvane::HeadsetUtil {

void logSubmissionState(std::string_view reason) {
    logSevere("HeadsetUtil::logSubmissionState {}", reason);
}

} // namespace morvane::HeadsetUtil
