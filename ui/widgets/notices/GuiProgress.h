#pragma once

#include <vector>

#include "engine/audio/AudioDevice.h"
#include "engine/core/LocId.h"
#include "engine/core/Namespaces.h"

#include <optional>

namespace zq {

/// A row of panels, one for each long operation. Main thread only.
class GuiProgress {
public:
    /// Kept by the owner of an operation.
    using Id = std::optional<uint64_t>;

    /// What is not given stays as it was.
    struct Update {
        std::optional<LocString> title, detail;
        std::optional<float> fraction;
        std::optional<bool> cancellable;
        /// Counts only for a new panel.
        float width = 280;
    };

    struct Entry {
        uint64_t id;
        float width;
        LocString title, detail;
        float fraction = 0;
        bool cancellable = false, cancelRequested = false;
        bool managed = true, refreshed = false;
        SoundHandle hum;
    };

    static GuiProgress& instance();

    /// Makes a panel that stays only while this is called every frame, or updates one made by `start`. True once the
    /// user has asked to cancel.
    bool update(Id& id, Update update);

    /// Makes a panel that stays until `complete`.
    Id start(LocString title);
    /// Sets how far the panel's operation has come and clears its detail; nothing when there is no such panel.
    void setProgress(const Id& id, float fraction);
    void complete(Id& id);

    /// Once a frame, before drawing: removes the panels that were not updated.
    void expire();
    /// In the open container. False when there is none to show.
    bool draw();

    /// In the order in which they began.
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    Entry& entryOf(Id& id, float width);

    std::vector<Entry> m_entries;
    uint64_t m_nextId = 0;
};

} // namespace zq
