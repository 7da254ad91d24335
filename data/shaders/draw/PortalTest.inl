#pragma once

// What is drawn inside a panel shows only where that panel is in front: the panels have written their 1-based ids
// into "portal_id", and a portal word carries the id in its lower half (0 outside every panel). What the flat
// interface draws on no panel carries the flag bit and the count of the panels before it, and shows only where no
// panel after it is in front. The target has the samples of the main view's; the first of them stands for the pixel.

%sampler_state PortalTexel {
    MinFilter = FilterMode::kNearest;
    MagFilter = FilterMode::kNearest;
}
#include "render/ViewSamples.inl"

#if VIEW_SAMPLES > 1
%texture portalIds("portal_id", usampler2DMS, PortalTexel);
#else
%texture portalIds("portal_id", usampler2D, PortalTexel);
#endif

const uint kOnNoPanelFlag = 0x8000u;

bool isOutsidePortal(uint portalWord, vec2 pixel) {
    uint portal = portalWord & 0xFFFFu;
    if (portal == 0u) return false;
    uint front = viewTexel(portalIds, ivec2(pixel), 0).r;
    if ((portal & kOnNoPanelFlag) != 0u) return front > (portal & ~kOnNoPanelFlag);
    return front != portal;
}
