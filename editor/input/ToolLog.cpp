/*
 * Hands every caller one shared log, constructed on first use.
 */
#include "editor/input/ToolLog.h"

namespace zq {

ToolLog& ToolLog::instance() {
    static ToolLog log;
    return log;
}

} // namespace zq
