#pragma once

#include <functional>
#include <memory>

#include "engine/entity/System.h"

namespace morvane {

class HeadsetBinding;
class LocId;
class RenderDevice;
class SurfaceSource;

/// Owns the process's `RenderDevice` and loads its techniques. Every system that draws depends on it.
class RenderDeviceSystem : public System<RenderDeviceSystem> {
public:
    /// What the application adds to the device's life. Any of it may be left empty.
    struct Host {
        /// Null for a device that only renders off screen.
        SurfaceSource* surfaceSource = nullptr;
        /// Null without a headset.
        HeadsetBinding* headset = nullptr;
        /// There is no usable device: the application shows the text and exits.
        std::function<void(const LocId& caption, const LocId& text)> onFailure;
        /// The device and its techniques are ready: the developer interface can be set up.
        std::function<void(RenderDevice&)> onStarted;
        /// The device is about to go.
        std::function<void()> onStopping;
    };

    RenderDeviceSystem();
    explicit RenderDeviceSystem(Host host);
    ~RenderDeviceSystem() override;

    /// Null unless the system is running.
    RenderDevice* device() const { return m_device.get(); }

    bool _onAddedToScene() override;
    void _onRemovedFromScene() override;

private:
    Host m_host;
    std::unique_ptr<RenderDevice> m_device;
};

/// Publishes the defines that depend on the device and the settings, then loads the shipped techniques.
void loadShippedTechniques(RenderDevice& device);

} // namespace morvane
