#pragma once

// What "sd3dCurrentParametricStamp.inl" and the plug-ins' own code rely on. Include it first.

#define SD_FUNC_PARAM_MAX_COUNT_STAMPS 9
#define INLINE
#define CONST const
