#pragma once

#include <string>
#include <vector>

#include "editor/input/InteractionArbiter.h"
#include "engine/core/Namespaces.h"

namespace zq {

/// The developers' view of the interaction arbiter: every interaction with whether it runs, is awake, wakes others and
/// is blocked, and by what. Main thread.
class ArbiterWindow {
public:
    struct Row {
        Interaction interaction;
        InteractionArbiter::Inspection inspection;
        /// 4 while running, plus 2 while awake, plus 1 while not blocked.
        int stateKey = 0;
        std::string state;
    };

    /// In number order, then by name while `sortByName`, then by state key from high to low while `sortByState`,
    /// keeping the order of equal keys.
    std::vector<Row> rows(const InteractionArbiter& arbiter) const;
    /// Into the window "Arbiter" that the caller has begun.
    void draw(const InteractionArbiter& arbiter);

    bool sortByName = true;
    bool sortByState = false;
};

} // namespace zq
