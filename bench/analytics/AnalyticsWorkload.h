/*
 * Supplies the same event texts to the analytics benchmarks, so that their results compare equal
 * work.
 */
#pragma once

#include <string>

namespace morvane::bench {

inline constexpr int kEvents = 10'000;
inline constexpr int kDimensions = 10;

/// The texts of event `index`: four classification texts and ten dimensions.
struct EventTexts {
    std::string workflow = "AUTHORING";
    std::string subcategory = "Tools";
    std::string type = "select";
    std::string subtype = "tool";
    std::string names[kDimensions];
    std::string values[kDimensions];
};

inline EventTexts eventTexts(int index) {
    EventTexts texts;
    for (int i = 0; i < kDimensions; ++i) {
        texts.names[i] = "x4r.dimension_" + std::to_string(i);
        // Numbers run on across events, so no two values are alike: event 2 holds "value 20" to
        // "value 29".
        texts.values[i] = "value " + std::to_string(index * kDimensions + i);
    }
    return texts;
}

} // namespace morvane::bench
