#pragma once

#include <vector>

#include "ui/widgets/notices/Notice.h"

namespace zq {

/// Message bands that stay for as long as their owners ask for them; the most urgent is shown. Main thread only.
class GuiAlerter {
public:
    /// Kept by the owner of an alert.
    using Id = std::optional<uint64_t>;

    static GuiAlerter& instance();

    /// Call it in every frame in which the alert is to show. True once the user has pressed its button.
    bool alert(Id& id, ToastVariant variant, LocString text, LocString buttonLabel = {});

    /// Once a frame, before drawing: removes the alerts that were not asked for.
    void expire();
    /// In the open container. False when there is none to show.
    bool draw();

private:
    struct Alert {
        uint64_t id;
        int priority;
        ToastVariant variant;
        LocString text, buttonLabel;
        bool refreshed = false, accepted = false;
    };

    std::vector<Alert> m_queue;
    uint64_t m_nextId = 0;
};

} // namespace zq
