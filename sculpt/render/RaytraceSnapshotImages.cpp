/*
 * Turns the seven-plane read-back of a still into image files. writeSnapshotImages() checks the
 * size of the read-back, asks snapshotFiles() which files the settings want and where they go, has
 * encode() make the bytes of each one and hands them to replaceFile(). The planes lie one after
 * another in a single span of 32-bit words, so encode() finds its input by plane index alone.
 * Depth goes through depthSamples() first, which stretches it over the range found in that still.
 */
#include "sculpt/render/RaytraceSnapshotImages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/image/ImageFile.h"
#include "sculpt/render/RaytraceSceneView.h"

namespace morvane {
namespace {

// Seven although the enum names five: HdrPlane starts at index 4 and takes three planes' worth of
// words, 4 to 6.
constexpr size_t kPlaneCount = 7;
enum Plane : size_t { ColorPlane, NormalPlane, AlbedoPlane, DepthPlane, HdrPlane };

struct ImageKind {
    SnapshotImage image;
    const char* suffix;
    bool (*wanted)(const RaytraceSnapshotSettings&);
};

// Depth is listed only for PNG stills, because encode() writes its 16-bit samples as PNG and
// nothing else. Hdr can share Render's empty suffix because its extension is .hdr.
constexpr ImageKind kImages[] = {
    {SnapshotImage::Render, "", [](const RaytraceSnapshotSettings& s) { return s.writeRender; }},
    {SnapshotImage::Normal, "_normal", [](const RaytraceSnapshotSettings& s) { return s.writeNormal; }},
    {SnapshotImage::Albedo, "_albedo", [](const RaytraceSnapshotSettings& s) { return s.writeAlbedo; }},
    {SnapshotImage::Depth, "_depth", [](const RaytraceSnapshotSettings& s) { return s.writeDepth && s.png; }},
    {SnapshotImage::Hdr, "", [](const RaytraceSnapshotSettings& s) { return s.writeHdr; }},
};

/// The path without its extension.
Path basePath(const Path& path) {
    // The extension given in the settings is dropped here; snapshotFiles() appends one that
    // matches the format really written.
    const std::string extension = path.extension();
    if (extension.empty()) return path;
    return path.parent() / path.stem();
}

ResultOf<std::vector<std::byte>> encode(SnapshotImage kind, std::span<const uint32_t> planes,
                                        const RaytraceSnapshotSettings& settings) {
    const size_t pixels = size_t{settings.width} * settings.height;
    // Offsets count words, not bytes. At 1920 x 1080 a plane has 2,073,600 words, so DepthPlane
    // starts at word 6,220,800.
    const auto plane = [&](size_t index, size_t count = 1) { return planes.subspan(index * pixels, count * pixels); };
    switch (kind) {
        case SnapshotImage::Render:
        case SnapshotImage::Normal:
        case SnapshotImage::Albedo: {
            const size_t index = kind == SnapshotImage::Render   ? ColorPlane
                                 : kind == SnapshotImage::Normal ? NormalPlane
                                                                 : AlbedoPlane;
            // The planes carry their own alpha: the colour's is its coverage only when the still keeps it, and the
            // others' is clear where no surface was hit. A BMP drops it.
            const Image image({.format = PixelFormat::RGBA8, .width = settings.width, .height = settings.height},
                              plane(index).data());
            return settings.png ? encodePng(image) : encodeBmp(image);
        }
        case SnapshotImage::Depth: {
            const std::span<const uint32_t> bits = plane(DepthPlane);
            std::vector<float> depths(bits.size());
            // The plane holds the bit patterns of floats, and memcpy reads them as such without
            // breaking the aliasing rules.
            std::memcpy(depths.data(), bits.data(), bits.size_bytes());
            const std::vector<uint16_t> samples = depthSamples(depths, settings.invertDepth);
            return encodePng(Image({.format = PixelFormat::R16, .width = settings.width, .height = settings.height},
                                   samples.data()));
        }
        case SnapshotImage::Hdr:
            // The three planes are read as one run of packed RGB floats, 12 bytes a pixel, not as
            // a separate plane for each channel.
            return encodeRadiance(
                Image({.format = PixelFormat::RGB32F, .width = settings.width, .height = settings.height},
                      plane(HdrPlane, 3).data()));
    }
    return Result::internalError("Unknown snapshot image");
}

} // namespace

std::vector<SnapshotFile> snapshotFiles(const RaytraceSnapshotSettings& settings) {
    const Path base = basePath(settings.path);
    // With the path a/shot.png, PNG on and the sub-folder extra, the colour goes to a/shot.png and
    // the normals to a/extra/shot_normal.png.
    const Path extras = settings.subFolder.empty() ? base : base.parent() / settings.subFolder / base.filename();
    std::vector<SnapshotFile> files;
    for (const ImageKind& kind : kImages) {
        if (!kind.wanted(settings)) continue;
        const bool main = kind.image == SnapshotImage::Render;
        const char* extension = kind.image == SnapshotImage::Hdr ? ".hdr" : settings.png ? ".png" : ".bmp";
        const Path& stem = main ? base : extras;
        files.push_back({kind.image, stem.parent() / (stem.filename() + kind.suffix + extension)});
    }
    return files;
}

std::vector<uint16_t> depthSamples(std::span<const float> depths, bool invert) {
    constexpr float kFar = 65535;
    float nearest = 1e10f;
    float farthest = 0;
    for (const float depth : depths) {
        // Zero marks the background. It must stay out of the range, or it would become the nearest
        // depth and squeeze the surfaces together.
        if (depth == 0 || !std::isfinite(depth)) continue;
        nearest = std::min(nearest, depth);
        farthest = std::max(farthest, depth);
    }
    const float range = farthest - nearest;
    std::vector<uint16_t> samples(depths.size());
    for (size_t i = 0; i < depths.size(); ++i) {
        const float depth = depths[i];
        if (depth == 0 || !std::isfinite(depth)) {
            samples[i] = invert ? 0 : static_cast<uint16_t>(kFar);
            continue;
        }
        // Depths 2, 3 and 4 give 0, 0.5 and 1, hence the samples 0, 32767 and 65535. When all
        // depths are equal the range is 0, and the test avoids dividing by it: each surface then
        // counts as nearest.
        float t = range > 0 ? (depth - nearest) / range : 0;
        if (invert) t = 1 - t;
        samples[i] = static_cast<uint16_t>(std::floor(std::clamp(t, 0.0f, 1.0f) * kFar));
    }
    return samples;
}

Result writeSnapshotImages(std::span<const uint32_t> planes, const RaytraceSnapshotSettings& settings) {
    // encode() takes sub-spans without checking them, so this test is what keeps its reads inside
    // the read-back. The size_t constant comes first so that the whole product is computed in
    // size_t.
    if (planes.size() < kPlaneCount * settings.width * settings.height)
        return Result::internalErrorFmt("A still of {} x {} lacks its read-back", settings.width, settings.height);
    // An image that cannot be written is skipped, so that one blocked file costs the still none of the others; the
    // first failure is what the still reports.
    Result firstFailure = Result::success();
    for (const SnapshotFile& file : snapshotFiles(settings)) {
        const ResultOf<std::vector<std::byte>> bytes = encode(file.image, planes, settings);
        // A failed encoding takes the same path as a failed write: the file at that path is not
        // touched, and the loop goes on.
        const Result written = bytes.ok() ? replaceFile(file.path, *bytes) : bytes.status();
        if (!written.ok()) {
            logWarning("Could not write {}", file.path);
            if (firstFailure.ok()) firstFailure = written;
            continue;
        }
        logInfo("Wrote {}", file.path);
    }
    return firstFailure;
}

} // namespace morvane
