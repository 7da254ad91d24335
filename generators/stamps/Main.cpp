// Writes the stamps that ship with the program: a small library of solids rasterised from their distance functions,
// each with the preview that the stamp browser shows. The browser names each stamp by its file, so the files are named
// as the shapes are.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/Path.h"
#include "sculpt/stamps/ShippedStamps.h"
#include "sculpt/stamps/StampFile.h"
#include "sculpt/stamps/StampImport.h"

namespace {

using namespace morvane;

/// Below the programs' folder.
constexpr std::string_view kStampFolder = "assets/raw/stamps";
constexpr std::string_view kStampExtension = ".zeltstamp";

/// Stamps that an earlier build shipped under other names would stay in the browser beside these.
void removeStampsNoLongerShipped(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path& file = entry.path();
        if (file.extension() != kStampExtension) continue;
        const bool shipped =
            std::ranges::any_of(shippedStamps(), [&](const ShippedStamp& stamp) { return file.stem() == stamp.name; });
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
    auto stamp = std::make_unique<StampDenseGrid>();
    stamp->allocate();
    for (const ShippedStamp& shipped : shippedStamps()) {
        const std::filesystem::path file = folder / (std::string(shipped.name) + std::string(kStampExtension));
        const Result built = stamp->rebuildFromSdf(shipped.shape);
        const Result written =
            built.ok() ? writeStampFile(*stamp, makeThumbnail(*stamp), Path::external(file.string())) : built;
        if (!written.ok()) {
            // The generator runs without the translations, so the untranslated message is the one that says why.
            const LocId& error = written.error();
            const std::string reason(error.rawFormat().empty() ? std::string_view(error.text()) : error.rawFormat());
            std::fprintf(stderr, "cannot make %s: %s\n", file.c_str(), reason.c_str());
            return 1;
        }
        // Each stamp's range starts afresh, as rebuilding only widens it.
        stamp->grid.minValue = DenseGrid::kUnsolved;
        stamp->grid.maxValue = -DenseGrid::kUnsolved;
    }
    removeStampsNoLongerShipped(folder);
    return 0;
}
