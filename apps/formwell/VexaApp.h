#pragma once

#include "engine/app/App.h"
#include "engine/core/Namespaces.h"
#include "engine/math/ViewCamera.h"

namespace zq {

/// Turns a composition of systems into the running modeller. Which systems those are is a subclass's choice.
class VexaApp : public App {
public:
    using App::App;

    /// The camera from which a frame without a headset is rendered. The desktop camera replaces it every frame.
    void setDesktopCamera(const ViewCamera& camera) { m_desktopCamera = camera; }
    const ViewCamera& desktopCamera() const { return m_desktopCamera; }

protected:
    virtual void _addSystems(SystemComposition& composition) = 0;

    void _onStart(SystemComposition& composition) override;

private:
    ViewCamera m_desktopCamera;
};

} // namespace zq
