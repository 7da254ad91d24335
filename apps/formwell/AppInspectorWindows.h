#pragma once

#include "engine/core/Namespaces.h"
#include "engine/devui/profiling/ProfilingWindows.h"
#include "engine/devui/samples/RenderSamplesWindow.h"

namespace morvane {
class EditorUISystem;
}

namespace zq {

/// The application's developer windows that keep state between frames: the process's memory, the system and CPU
/// profiles, and the render samples. Their owner keeps them while the host may draw them, and drops them before the
/// device goes, taking a running sample's background work along. Main thread.
class AppInspectorWindows {
public:
    explicit AppInspectorWindows(RenderDevice& device);

    void registerWith(EditorUISystem& host);

private:
    MemoryUsageWindow m_memory;
    SystemProfilingWindow m_system;
    CpuProfilingWindow m_cpu;
    RenderSamplesWindow m_samples;
};

} // namespace zq
