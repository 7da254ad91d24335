/*
 * Builds a shader include by placing the formula's GLSL between two fixed pieces of text, and
 * writes it to the temporary directory. The path is the same for every formula, so each write
 * replaces the include of the one before.
 */
#include "sculpt/ops/plugin/ParametricStampShader.h"

#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "sculpt/ops/plugin/ParametricStampFormula.h"

namespace morvane {
namespace {

// Ends inside the `#else` branch, so that the library's source, which follows directly, is
// compiled for the GPU alone.
constexpr const char* kOpening = R"(/*
 * NB: This file is dynamically overriden whenever a new parametric stamp is loaded
 */

#if defined(MORVANE_PLATFORM_WINDOWS) || defined(MORVANE_PLATFORM_APPLE)
// CPU side

)"
                                 "#include \"sculpt/inc/ParametricStampFormula\"\n"
                                 R"(
INLINE float sd3dCurrentParametricStamp(vec3 p, CONST float params[SD_FUNC_PARAM_MAX_COUNT_STAMPS])
{
    extern std::weak_ptr<ParametricStampFormula> g_sd3dCurrentParametricStampImpl;
    if (auto brush = g_sd3dCurrentParametricStampImpl.lock())
        return brush->signedDistance(p);
    else
        return 100000.0f;
}

#elif defined(ISPC)

INLINE float sd3dCurrentParametricStamp(vec3 p, CONST float params[SD_FUNC_PARAM_MAX_COUNT_STAMPS])
{
    // Not supported
    return 100000.0f;
}

#else // _WIN32
// GPU side

)";

// Comes after the library's source because GLSL needs `eval_distance` and `eval_basecolor`
// declared before these wrappers call them. Its `#endif` closes the `#if` of `kOpening`.
constexpr const char* kClosing = R"(

INLINE float sd3dCurrentParametricStamp(vec3 p, in float params[SD_FUNC_PARAM_MAX_COUNT_STAMPS])
{
    return eval_distance(p, params);
}


INLINE vec3 sd3dCurrentParametricStampColor(vec3 p, in float params[SD_FUNC_PARAM_MAX_COUNT_STAMPS])
{
    return eval_basecolor(p, params);
}

#endif // CPU
)";

} // namespace

Path writeParametricStampShader(const ParametricStampFormula& formula) {
    const Path path(PathRoot::TempDirectory, "shaders/sd3dCurrentParametricStamp.inl");
    // A failure is only logged: the path returned is the same either way.
    if (const Result written = replaceFile(path, kOpening + formula.glslSource() + kClosing); !written)
        logWarning("{}", written.error());
    return path;
}

} // namespace morvane
