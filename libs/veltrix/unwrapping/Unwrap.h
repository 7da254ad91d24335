#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/scene/SimpleScene.h"
#include "libs/veltrix/unwrapping/UnwrapOptions.h"

namespace veltrix::tovafold {

/// Gives every non-empty mesh of the scene an indexed two-channel UV attribute named `output_attribute_name`: a few
/// disc-shaped charts of whole facets per mesh, flattened with little stretch and packed at one texel density, each
/// texture set into a UDIM tile of its own. Progress goes to `progress` with the stage's name; a set `cancel` stops it
/// and returns an empty scene. Throws `veltrix::Error` on bad options or input, naming the mesh where one is at fault.
scene::SimpleScene32f3 unwrap_scene(scene::SimpleScene32f3 scene, const UnwrapOptions& unwrap_options,
                                    const SceneOptions& scene_options,
                                    std::function<void(const std::string&, float)> progress = {},
                                    const std::atomic<bool>* cancel = nullptr);

/// A three-channel vector attribute `name` with `input_attr`'s element type holding its first two channels and a zero.
/// Refuses an attribute that is not a UV.
Attribute<float>& cast_uv_attribute(SurfaceMesh<float, uint32_t>& mesh, std::string_view name,
                                    const Attribute<float>& input_attr);

} // namespace veltrix::tovafold
