#pragma once

// What is drawn inside a panel shows only where that panel is in front: the panels have written their 1-based ids
// into "portal_id", and a portal word carries the id in its lower half (0 outside every panel). The target has the
// samples of the main view's; the first of them stands for the pixel.

%sampler_state PortalTexel {
    MinFilter = FilterMode::kNearest;
    MagFilter = FilterMode::kNearest;
}
%texture portalIds("portal_id", usampler2DMS, PortalTexel);

bool isOutsidePortal(uint portalWord, vec2 pixel) {
    uint portal = portalWord & 0xFFFFu;
    return portal != 0u && texelFetch(portalIds, ivec2(pixel), 0).r != portal;
}
