// Writes the stamps that ship with the program: a small library of solids rasterised from their distance functions,
// each with the preview that the stamp browser shows. The browser names each stamp by its file, so the files are named
// as the shapes are.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/Path.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/stamps/StampFile.h"
#include "sculpt/stamps/StampImport.h"

namespace {

using namespace morvane;

/// Below the programs' folder.
constexpr std::string_view kStampFolder = "assets/raw/stamps";
constexpr std::string_view kStampExtension = ".zeltstamp";

struct ShippedStamp {
    const char* name;
    SdFunction shape;
};

ShippedStamp shippedStamps[] = {
    {"Sphere", SdFunction::makeSphere(1)},
    {"Rounded Cube", SdFunction::makeCuboid(Vec3(1), {.round = 0.25f, .fillet = 0.25f})},
    {"Cylinder", SdFunction::makeCylinder(Vec3(1))},
    {"Cone", SdFunction::makeCylinder(Vec3(1), {.taper = 0.95f})},
    {"Tube", SdFunction::makeCylinder(Vec3(1), {.thickness = 0.3f})},
    {"Torus", SdFunction::makeTorus(Vec2(1), 0.35f)},
    {"Capsule", SdFunction::makeCapsule(0.6f, 0.45f, 0.3f)},
    {"Hexagonal Prism", SdFunction::makeNgonPrism(0.5f, 1, 6)},
    {"Wedge", SdFunction::makeTrianglePrism(Vec3(1, 1, 0.5f), 0.5f)},
};

/// Stamps that an earlier build shipped under other names would stay in the browser beside these.
void removeStampsNoLongerShipped(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path& file = entry.path();
        if (file.extension() != kStampExtension) continue;
        const bool shipped =
            std::ranges::any_of(shippedStamps, [&](const ShippedStamp& stamp) { return file.stem() == stamp.name; });
        if (!shipped) std::filesystem::remove(file, error);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder of the programs>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / kStampFolder;
    auto stamp = allocateStampGrid();
    for (const ShippedStamp& shipped : shippedStamps) {
        const std::filesystem::path file = folder / (std::string(shipped.name) + std::string(kStampExtension));
        const Result built = rebuildStampFromSdf(*stamp, shipped.shape);
        const Result written =
            built.ok() ? writeStampFile(*stamp, makeThumbnail(*stamp), Path::external(file.string())) : built;
        if (!written.ok()) {
            std::fprintf(stderr, "cannot make %s: %s\n", file.c_str(), written.error().text());
            return 1;
        }
        // Each stamp's range starts afresh, as rebuilding only widens it.
        stamp->grid.minValue = DenseGrid::kUnsolved;
        stamp->grid.maxValue = -DenseGrid::kUnsolved;
    }
    removeStampsNoLongerShipped(folder);
    return 0;
}
