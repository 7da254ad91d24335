#pragma once

// A depth pyramid holds, in each texel, the farthest depth that the texels below it hold. Depth is reversed, so the
// farthest is the smallest.

%uniform copyArgs("Uniform_HZBCopyDepthBufferArgs", std140) { ivec4 viewport; }
%texture pyramidBase("hierarchicalZBuffer", image2D, format = r32f, writeonly);

%workgroup_size(8, 8)
