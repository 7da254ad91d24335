#version 450

// The test operator's hardware kernel over one range of its elements: y = a * alpha and z = a + b. Each binding
// starts at the range's first element; `count` is the range's length.
layout(local_size_x = 64) in;

layout(push_constant) uniform Range {
    uint count;
    float alpha;
} range;

layout(std430, set = 0, binding = 0) readonly buffer InputA { float a[]; };
layout(std430, set = 0, binding = 1) readonly buffer InputB { float b[]; };
layout(std430, set = 0, binding = 2) writeonly buffer OutputY { float y[]; };
layout(std430, set = 0, binding = 3) writeonly buffer OutputZ { float z[]; };

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < range.count) {
        y[i] = a[i] * range.alpha;
        z[i] = a[i] + b[i];
    }
}
