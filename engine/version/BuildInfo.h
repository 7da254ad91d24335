#pragma once

#include <string>
#include <string_view>

namespace morvane {

/// What identifies this build of the product.
struct BuildInfo {
    std::string productName;
    /// Such as "1.2.0+dev.0123abcd".
    std::string semanticVersion;
    /// Such as "1.2.0+20260131.dev.linux.x64.cc.0123abc".
    std::string buildId;
    bool isBeta = false;
    bool isPrivateBeta = false;

    static const BuildInfo& current();
    /// `buildNumber` is an eight-digit date, a dot and a tag, or else only a tag.
    static BuildInfo describe(std::string_view version, std::string_view buildNumber, std::string_view commit);
};

inline const std::string& semanticVersion() {
    return BuildInfo::current().semanticVersion;
}

/// True when `CASTRELLE_DISABLE_SPECIFIC_FEATURES` starts with "1". It turns off what reaches out to the network.
bool specificFeaturesDisabled();

} // namespace morvane
