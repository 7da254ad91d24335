/*
 * Defines the one instance shared by the developer window and the sculpt jobs.
 */
#include "sculpt/ops/resolution/UpresDebugValues.h"

namespace morvane {

UpresDebugValues upresDebugValues;

} // namespace morvane
