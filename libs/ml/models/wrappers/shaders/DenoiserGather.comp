#version 450
// The denoiser's gather: for each pixel, the radiance of a dilated square window weighted by the closeness of the
// neighbours' affinity features to the centre's, and the sum of the weights. Planes of W × H elements; the five
// tensors are typed texel buffers, so half-precision storage converts on load and store. HALF selects r16f views.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#ifdef HALF
#define TEXELS r16f
#else
#define TEXELS r32f
#endif

layout(set = 0, binding = 0, TEXELS) uniform readonly imageBuffer radiance;
layout(set = 0, binding = 1, TEXELS) uniform readonly imageBuffer kernelParameters;
layout(set = 0, binding = 2, TEXELS) uniform readonly imageBuffer affinity;
layout(set = 0, binding = 3, TEXELS) uniform writeonly imageBuffer weightedRadiance;
layout(set = 0, binding = 4, TEXELS) uniform writeonly imageBuffer weightSum;

layout(push_constant) uniform Constants {
    int width;
    int height;
    int kernelSize;
    int kernelDilation;
};

const float LOG2_E = 1.4426950408889634;

float feature(int k, int pixel, int plane) {
    return imageLoad(affinity, k * plane + pixel).r;
}

vec4 radianceAt(int pixel, int plane) {
    return vec4(imageLoad(radiance, pixel).r, imageLoad(radiance, plane + pixel).r,
                imageLoad(radiance, 2 * plane + pixel).r, imageLoad(radiance, 3 * plane + pixel).r);
}

void main() {
    const int x = int(gl_GlobalInvocationID.x);
    const int y = int(gl_GlobalInvocationID.y);
    if (x >= width || y >= height) {
        return;
    }
    const int plane = width * height;
    const int centre = y * width + x;
    // The feature sum is written out rather than looped: the software driver counts every iteration of nested
    // loops against one limit.
    const float f0 = feature(0, centre, plane), f1 = feature(1, centre, plane), f2 = feature(2, centre, plane),
                f3 = feature(3, centre, plane), f4 = feature(4, centre, plane), f5 = feature(5, centre, plane),
                f6 = feature(6, centre, plane), f7 = feature(7, centre, plane);
    const float scale = imageLoad(kernelParameters, centre).r;
    const float centreWeight = imageLoad(kernelParameters, plane + centre).r;
    // Truncated toward zero, as the CPU path divides.
    const int reach = kernelSize < 0 ? -((-kernelSize) / 2) : kernelSize / 2;

    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int dy = -reach; dy <= reach; ++dy) {
        const int ny = y + kernelDilation * dy;
        for (int dx = -reach; dx <= reach; ++dx) {
            const int nx = x + kernelDilation * dx;
            if (nx >= width || ny >= height || nx < 0 || ny < 0) {
                continue;
            }
            const int neighbour = ny * width + nx;
            float weight;
            if (dx == 0 && dy == 0) {
                weight = centreWeight;
            } else {
                float d2 = 0.0;
                float d = f0 - feature(0, neighbour, plane);
                d2 += d * d;
                d = f1 - feature(1, neighbour, plane);
                d2 += d * d;
                d = f2 - feature(2, neighbour, plane);
                d2 += d * d;
                d = f3 - feature(3, neighbour, plane);
                d2 += d * d;
                d = f4 - feature(4, neighbour, plane);
                d2 += d * d;
                d = f5 - feature(5, neighbour, plane);
                d2 += d * d;
                d = f6 - feature(6, neighbour, plane);
                d2 += d * d;
                d = f7 - feature(7, neighbour, plane);
                d2 += d * d;
                weight = exp2(-LOG2_E * scale * d2);
            }
            weights += weight;
            sum += weight * radianceAt(neighbour, plane);
        }
    }
    for (int c = 0; c < 4; ++c) {
        imageStore(weightedRadiance, c * plane + centre, vec4(sum[c]));
    }
    imageStore(weightSum, centre, vec4(weights));
}
