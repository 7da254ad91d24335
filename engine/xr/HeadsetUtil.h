#pragma once

#include <string_view>

namespace morvane::HeadsetUtil {

/// Logs, as severe, that the headset's frame submission is looked into, and why: for a hang of the main loop, whose
/// stack a crash report then shows. Any thread.
void logSubmissionState(std::string_view reason);

} // namespace morvane::HeadsetUtil
