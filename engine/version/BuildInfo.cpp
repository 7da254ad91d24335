/*
 * Composes the strings that identify the build, once, on the first call of `current`, and reads a
 * switch from the environment.
 */
#include "engine/version/BuildInfo.h"

#include <cstdlib>

#include <fmt/core.h>

#include "engine/core/Product.h"

namespace morvane {

const BuildInfo& BuildInfo::current() {
    static const BuildInfo info = describe(FORMWELL_VERSION, FORMWELL_BUILD_NUMBER, FORMWELL_COMMIT);
    return info;
}

BuildInfo BuildInfo::describe(std::string_view version, std::string_view buildNumber, std::string_view commit) {
    constexpr size_t kDateLength = 8;
    // The dot's place alone marks a date: "20260131.rc.1" gives "rc.1", while "17.rc", with its
    // dot at index 2, stays whole.
    const std::string_view tag =
        buildNumber.find('.') == kDateLength ? buildNumber.substr(kDateLength + 1) : buildNumber;
    return {.productName = kProductName,
            .semanticVersion = fmt::format("{}+{}.{:.8}", version, tag, commit),
            .buildId = fmt::format("{}+{}.linux.x64.cc.{:.7}", version, buildNumber, commit)};
}

bool specificFeaturesDisabled() {
    const char* value = std::getenv("CASTRELLE_DISABLE_SPECIFIC_FEATURES");
    return value && value[0] == '1';
}

} // namespace morvane
