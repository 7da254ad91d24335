#pragma once

#include <string_view>

namespace meshio {

/// A model whose two legs, one moved half a unit along x, are instances of one prototype of its own that lies outside
/// its default prim.
inline constexpr std::string_view kKitModelLayer = R"(#usda 1.0
(
    defaultPrim = "Kit"
    metersPerUnit = 1
    upAxis = "Z"
)

def Xform "Kit"
{
    def "Left" (
        instanceable = true
        prepend references = </Parts/Leg>
    )
    {
    }

    def "Right" (
        instanceable = true
        prepend references = </Parts/Leg>
    )
    {
        double3 xformOp:translate = (0.5, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
}

def Scope "Parts"
{
    def Xform "Leg"
    {
        def Mesh "Shape"
        {
            int[] faceVertexCounts = [3]
            int[] faceVertexIndices = [0, 1, 2]
            point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        }
    }
}
)";

} // namespace meshio
