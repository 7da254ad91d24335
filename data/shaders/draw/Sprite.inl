#pragma once

// A textured rectangle with rounded corners, made from the vertex index alone. The texture's first row lies at the
// rectangle's -y edge.

%uniform sprite("Uniform_DebugSprite", std140) {
    mat4 transform;
    vec2 uvTranslate;
    float uvRotation;
    float uvScale;
    vec4 color; // Multiplies the texture as it is given.
    vec2 halfExtents;
    float rounding;
    uint repeat;
    uint portalId;
}

// Repeating is done on the coordinates, so that clamped sprites do not bleed their opposite edge in.
%sampler_state Smooth {
    MinFilter = FilterMode::kLinear;
    MagFilter = FilterMode::kLinear;
    WrapS = WrapMode::kClampToEdge;
    WrapT = WrapMode::kClampToEdge;
}
%texture image("sprite", sampler2D, Smooth);

%per_vertex {
    vec2 v_corner; // From -1 to 1 across the rectangle.
}

// The corner of the strip that the vertex index names, in the sprite's own plane.
vec2 spriteCorner(int vertexIndex) {
    return vec2((vertexIndex & 1) != 0 ? 1.0 : -1.0, (vertexIndex & 2) != 0 ? 1.0 : -1.0);
}

%fragment {
    %output(0, vec4 o_color)
    // The opaque passes also write the object-id word: this takes no outline and no ambient occlusion.
    %output(1, uint o_objectWord)

    void main() {
        vec2 position = v_corner * sprite.halfExtents;
        // Below zero inside, also where the corners are square and the rounding adds nothing.
        vec2 beyond = abs(position) - (sprite.halfExtents - sprite.rounding);
        float outside = length(max(beyond, 0.0)) + min(max(beyond.x, beyond.y), 0.0) - sprite.rounding;
        // A pixel's size comes from the position, which is linear across the quad; the distance is not.
        float pixel = length(vec2(length(dFdx(position)), length(dFdy(position)))) * 0.70710678;
        float coverage = clamp(0.5 - outside / max(pixel, 1e-6), 0.0, 1.0);

        float c = cos(sprite.uvRotation), s = sin(sprite.uvRotation);
        vec2 uv = mat2(c, s, -s, c) * (v_corner * 0.5) * sprite.uvScale + 0.5 + sprite.uvTranslate;
        uv = sprite.repeat != 0u ? fract(uv) : clamp(uv, 0.0, 1.0);
        o_objectWord = 0u;
        o_color = texture(image, uv) * sprite.color;
        o_color.a *= coverage;
        if (o_color.a <= 0.0) discard;
    }
}

%raster_state TwoSided { CullMode = CullMode::kNone; }
%blend_state Over {
    BlendEnable = true;
    SrcFuncRGB = BlendFunction::kSourceAlpha;
    DstFuncRGB = BlendFunction::kInvSourceAlpha;
    SrcFuncAlpha = BlendFunction::kOne;
    DstFuncAlpha = BlendFunction::kInvSourceAlpha;
}
