#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "editor/document/graph/NodeRef.h"
#include "editor/document/stores/StoreHandle.h"
#include "engine/core/async/Future.h"

namespace morvane {
class ComposedProgressTracker;
} // namespace morvane

namespace zq {

/// Models on their way to becoming sculpt layers: for each distinct model a new form, which the sculpt thread fills,
/// and the selected nodes that show the models. The forms go with this record unless nodes took them.
struct MeshConversion {
    struct Converted {
        ModelHandle model;
        FormHandle form;
    };

    std::vector<NodeRef> nodes;
    std::vector<Converted> forms;
    /// One for each form: whether its mesh converted.
    std::vector<Future<bool>> jobs;
    std::shared_ptr<ComposedProgressTracker> progress;

    bool done() const {
        return std::ranges::all_of(jobs, [](const Future<bool>& job) { return job.isReady(); });
    }
};

} // namespace zq
