// Writes the stamps that ship with the program: a small library of solids rasterised from their distance functions,
// each with the preview that the stamp browser shows.

#include <cstdio>
#include <string>

#include "engine/core/Path.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/stamps/StampFile.h"
#include "sculpt/stamps/StampImport.h"

namespace {

using namespace morvane;

struct ShippedStamp {
    const char* file; ///< Below the programs' folder.
    SdFunction shape;
};

ShippedStamp shippedStamps[] = {
    {"assets/raw/stamps/sphere.zeltstamp", SdFunction::makeSphere(1)},
    {"assets/raw/stamps/rounded_cube.zeltstamp", SdFunction::makeCuboid(Vec3(1), {.round = 0.25f, .fillet = 0.25f})},
    {"assets/raw/stamps/cylinder.zeltstamp", SdFunction::makeCylinder(Vec3(1))},
    {"assets/raw/stamps/cone.zeltstamp", SdFunction::makeCylinder(Vec3(1), {.taper = 0.95f})},
    {"assets/raw/stamps/tube.zeltstamp", SdFunction::makeCylinder(Vec3(1), {.thickness = 0.3f})},
    {"assets/raw/stamps/torus.zeltstamp", SdFunction::makeTorus(Vec2(1), 0.35f)},
    {"assets/raw/stamps/capsule.zeltstamp", SdFunction::makeCapsule(0.6f, 0.45f, 0.3f)},
    {"assets/raw/stamps/hexagonal_prism.zeltstamp", SdFunction::makeNgonPrism(0.5f, 1, 6)},
    {"assets/raw/stamps/wedge.zeltstamp", SdFunction::makeTrianglePrism(Vec3(1, 1, 0.5f), 0.5f)},
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder of the programs>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    auto stamp = allocateStampGrid();
    for (const ShippedStamp& shipped : shippedStamps) {
        const Result built = rebuildStampFromSdf(*stamp, shipped.shape);
        const Result written =
            built.ok() ? writeStampFile(*stamp, makeThumbnail(*stamp), Path::external(root + "/" + shipped.file))
                       : built;
        if (!written.ok()) {
            std::fprintf(stderr, "cannot make %s: %s\n", shipped.file, written.error().text());
            return 1;
        }
        // Each stamp's range starts afresh, as rebuilding only widens it.
        stamp->grid.minValue = DenseGrid::kUnsolved;
        stamp->grid.maxValue = -DenseGrid::kUnsolved;
    }
    return 0;
}
