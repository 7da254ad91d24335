/*
 * Hands every caller the same DevTweaks, built on first call.
 */
#include "editor/settings/DevTweaks.h"

namespace zq {

DevTweaks& devTweaks() {
    static DevTweaks tweaks;
    return tweaks;
}

} // namespace zq
