#include "editor/feedback/DebugSpaces.h"

namespace zq {

DebugSpaceSwitches debugSpaceSwitches;

} // namespace zq
