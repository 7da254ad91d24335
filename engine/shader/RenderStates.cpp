/*
 * Hashes render states by folding the hash of one field after another into a running seed, in
 * agreement with operator==: equal states hash equally.
 */
#include "engine/shader/RenderStates.h"

#include <functional>

#include "engine/core/Hash.h"

namespace morvane {

namespace {

template <class... Fields>
std::size_t hashFields(std::size_t seed, Fields... fields) {
    ((seed = hashCombine(seed, std::hash<Fields>{}(fields))), ...);
    return seed;
}

} // namespace

std::size_t hashState(const RasterState& state) {
    return hashFields(0, state.frontFace, state.cullMode, state.fillMode, state.lineWidth, state.pointSize,
                      state.programPointSize);
}

std::size_t hashState(const DepthState& state) {
    return hashFields(0, state.depthTestEnable, state.depthWriteEnable, state.depthCompare);
}

std::size_t hashState(const BlendState& state) {
    std::size_t hash = hashFields(0, state.alphaToCoverage, state.alphaToOne, state.blendEnable);
    for (std::size_t i = 0; i < BlendState::kAttachmentCount; ++i) {
        // A disabled attachment adds nothing. With blendEnable 0b0101, attachments 0 and 2 are
        // hashed; two states that differ just in attachment 1 collide, though operator== still
        // tells them apart.
        if (!(state.blendEnable >> i & 1)) continue;
        const BlendAttachment& target = state.attachments[i];
        hash = hashFields(hash, target.colorMask, target.srcColor, target.dstColor, target.colorOperation,
                          target.srcAlpha, target.dstAlpha, target.alphaOperation);
    }
    return hash;
}

} // namespace morvane
