#pragma once

#include <memory>

#include "engine/entity/System.h"

namespace morvane {

class PrimitiveDraw;

/// Owns the application's one `PrimitiveDraw`, and registers it with the scene graph. The application empties it with
/// `PrimitiveDraw::clear` after every rendered frame.
class PrimitiveDrawSystem : public System<PrimitiveDrawSystem> {
public:
    PrimitiveDrawSystem();
    ~PrimitiveDrawSystem() override;

    /// Null until the system is added to the scene.
    const std::shared_ptr<PrimitiveDraw>& primitiveDraw() const { return m_primitiveDraw; }

    bool _onAddedToScene() override;
    void _onRemovedFromScene() override;

private:
    std::shared_ptr<PrimitiveDraw> m_primitiveDraw;
};

} // namespace morvane
