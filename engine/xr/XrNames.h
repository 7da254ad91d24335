#pragma once

#include <string>
#include <string_view>

#include "engine/gpu/vulkan/OpenXr.h"

namespace morvane {

/// The enumerant's name from a table of our own, so that a code can be named without an instance, as after a failed
/// instance creation; "XR_UNKNOWN_RESULT" for a value outside it.
std::string_view xrResultName(XrResult result);
std::string_view xrSessionStateName(XrSessionState state);
std::string_view xrReferenceSpaceName(XrReferenceSpaceType type);
/// The enumerant's name, as in the Vulkan headers; empty for a value that they do not list.
std::string_view vkFormatName(int64_t format);

} // namespace morvane
