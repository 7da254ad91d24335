#pragma once

#include "editor/document/instances/InferredBounds.h"
#include "engine/math/ViewCamera.h"

namespace zq {

/// Looks at the content from the same three-quarter view, whatever it is, so that stills can be compared. At a `margin`
/// of 1 the content's bounding sphere fills the height; below 1 the camera is closer. The camera is a perspective one
/// with reversed depth, whose near and far planes suit stills rather than the desktop's view.
ViewCamera makeFramingCamera(float aspect, const PosedBox& content, float margin);

} // namespace zq
