#pragma once

#include <functional>
#include <vector>

#include "engine/gpu/vulkan/OpenXr.h"

namespace morvane {

/// Logs "XrResult '{name}' ({code})" for a failure and returns the code. The name comes from our own table, so that
/// it needs no instance.
XrResult logXrResult(XrResult result);
/// The same for calls made every frame, whose successes would flood the log.
inline XrResult logXrResultIfFailed(XrResult result) {
    return XR_FAILED(result) ? logXrResult(result) : result;
}

/// The two-call idiom, repeated while the runtime's count grows between the calls. False, with `out` empty, when
/// either call fails; `blank` initialises the records that the runtime fills.
template <class T>
bool enumerateXr(const std::function<XrResult(uint32_t, uint32_t*, T*)>& call, std::vector<T>& out, T blank = {}) {
    // A runtime whose count keeps changing is given up on after this many rounds.
    constexpr int kMaxRounds = 8;
    out.clear();
    for (int round = 0; round < kMaxRounds; ++round) {
        uint32_t count = 0;
        if (XR_FAILED(call(0, &count, nullptr))) return false;
        out.assign(count, blank);
        if (count == 0) return true;
        uint32_t filled = 0;
        const XrResult result = call(count, &filled, out.data());
        if (result == XR_ERROR_SIZE_INSUFFICIENT) continue;
        if (XR_FAILED(result)) break;
        out.resize(std::min(filled, count));
        return true;
    }
    out.clear();
    return false;
}

} // namespace morvane
