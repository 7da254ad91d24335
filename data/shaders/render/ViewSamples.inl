#pragma once

// The main views' targets hold VIEW_SAMPLES samples a pixel, as the device fixed when it was made: programs that read
// them declare them multisampled, or plain with one sample, and read them through these. Plain ones have a single
// level, so a sample index stands for level 0 there.

#if VIEW_SAMPLES > 1
#define viewTexel(image, at, index) texelFetch(image, at, index)
#define viewTextureSize(image) textureSize(image)
#else
#define viewTexel(image, at, index) texelFetch(image, at, 0)
#define viewTextureSize(image) textureSize(image, 0)
#endif
