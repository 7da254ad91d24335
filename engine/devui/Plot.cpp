/*
 * Draws a series as a 3D chart in two steps. Unset ranges are first fitted to the columns, and
 * then each sample is scaled to 0..1 within its range and placed in the box. Samples are read
 * straight from the caller's records by byte stride, oldest first. The fitted style goes back to
 * the caller, so a range found in one call stays fixed in the next.
 */
#include "engine/devui/Plot.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/Assert.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/math/Color.h"

namespace morvane {
namespace {

/// The primitive-draw layer of every part of a plot.
constexpr DebugDrawPass kPlotLayer = DebugDrawPass::Gizmo;

template <class T>
T recordValue(const T* column, uint64_t record, uint64_t stride) {
    T value;
    // The stride counts bytes, and a packed record can leave a double off its alignment, so the
    // value is copied out and not dereferenced.
    std::memcpy(&value, reinterpret_cast<const std::byte*>(column) + record * stride, sizeof(T));
    return value;
}

template <class T>
std::pair<T, T> columnRange(const T* column, uint64_t count, uint64_t stride) {
    // Starts inverted so that the first value replaces both ends. A NaN fails both comparisons
    // below and leaves the range as it was.
    T low = std::numeric_limits<T>::max();
    T high = std::numeric_limits<T>::lowest();
    for (uint64_t record = 0; record < count; ++record) {
        const T value = recordValue(column, record, stride);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    return {low, high};
}

void fitRange(PlotRange& range, const float* column, uint64_t count, uint64_t stride) {
    if (range.isSet() || !column) return;
    std::tie(range.min, range.max) = columnRange(column, count, stride);
}

/// A box extent given as one value spans the column's range.
void fitBox(PlotRange& box, const PlotRange& range, const float* column) {
    if (column && box.min == box.max && box.min == box.min) box = range;
}

// Not clamped: in a range of 10 to 20, 15 gives 0.5 and 25 gives 1.5, which lands outside the box.
float normalised(float value, const PlotRange& range) {
    return (value - range.min) / (range.max - range.min);
}

float placed(float unit, const PlotRange& box) {
    return box.min + unit * (box.max - box.min);
}

} // namespace

uint64_t PlotSeries::recordStride() const {
    if (stride) return stride;
    // Records of x, y and colour take 12 bytes, and an abscissa makes that 20. Columns that are
    // not drawn must still be given, or the stride comes out short.
    uint64_t packed =
        4 * (uint64_t(x != nullptr) + uint64_t(y != nullptr) + uint64_t(z != nullptr) + uint64_t(color != nullptr));
    for (const void* column : unused4)
        packed += column ? 4 : 0;
    for (const void* column : trailingUnused4)
        packed += column ? 4 : 0;
    packed += unused16 ? 16 : 0;
    packed += abscissa ? 8 : 0;
    return packed;
}

void Plot::draw(PrimitiveDraw& primitives, const PlotSeries& series, PlotStyle& style) {
    if (series.count == 0) return;
    const uint64_t count = series.count;
    const uint64_t stride = series.recordStride();

    PlotStyle fitted = style;
    if (!series.z) fitted.boxZ = {0, 0};
    // Without an abscissa column the samples are numbered, so five of them span 0 to 4.
    if (!fitted.abscissa.isSet()) {
        if (series.abscissa)
            std::tie(fitted.abscissa.min, fitted.abscissa.max) = columnRange(series.abscissa, count, stride);
        else
            fitted.abscissa = {0, double(count - 1)};
    }
    fitRange(fitted.x, series.x, count, stride);
    fitRange(fitted.y, series.y, count, stride);
    fitRange(fitted.z, series.z, count, stride);
    // Follows the fitting of the ranges, because a box given as one value takes over the fitted
    // range.
    fitBox(fitted.boxX, fitted.x, series.x);
    fitBox(fitted.boxY, fitted.y, series.y);
    fitBox(fitted.boxZ, fitted.z, series.z);

    enum class Kind { X, XY, XYZ };
    // A series with x and z but no y stays a plot of x alone.
    Kind kind = Kind::X;
    if (!series.x)
        MORVANE_FAIL("Plot: Invalid data type, must be X, XY, or XYZ");
    else if (series.y)
        kind = series.z ? Kind::XYZ : Kind::XY;

    const Mat4 local;
    const Vec3 boxMin{fitted.boxX.min, fitted.boxY.min, fitted.boxZ.min};
    const Vec3 boxMax{fitted.boxX.max, fitted.boxY.max, fitted.boxZ.max};
    if (fitted.boxColor)
        primitives.addWireAabb((boxMin + boxMax) * 0.5f, (boxMax - boxMin) * 0.5f, local,
                               unpackColorRGBA8(fitted.boxColor), kPlotLayer);

    const color4 lineColor = unpackColorRGBA8(fitted.lineColor);
    Vec3 previous;
    for (uint64_t sample = 0; sample < count; ++sample) {
        // With `count` 4 and `first` 3 the records are read as 3, 0, 1, 2. The abscissa below
        // counts samples and not records, so the oldest still comes first.
        const uint64_t record = (series.first + sample) % count;
        const float x = normalised(series.x ? recordValue(series.x, record, stride) : 0.f, fitted.x);
        const double a = series.abscissa ? recordValue(series.abscissa, record, stride) : double(sample);
        const float abscissa = float((a - fitted.abscissa.min) / (fitted.abscissa.max - fitted.abscissa.min));
        // For x alone the abscissa runs across and the value goes up; with y present, x itself
        // runs across.
        Vec3 unit{abscissa, x, 0};
        if (kind != Kind::X) unit = {x, normalised(recordValue(series.y, record, stride), fitted.y), 0};
        if (kind == Kind::XYZ) unit.z = normalised(recordValue(series.z, record, stride), fitted.z);
        const Vec3 position{placed(unit.x, fitted.boxX), placed(unit.y, fitted.boxY), placed(unit.z, fitted.boxZ)};

        // A colour column overrides the style's point colour, and a 0 in it hides that sphere
        // while the polyline still passes through the sample.
        const uint32_t color = series.color ? recordValue(series.color, record, stride) : fitted.pointColor;
        if (color) primitives.addSphere(position, fitted.pointSize, local, unpackColorRGBA8(color), kPlotLayer);
        if (fitted.lineColor && sample > 0)
            primitives.addLine(previous, position, local, lineColor, lineColor, kPlotLayer);
        previous = position;
    }
    style = fitted;
}

} // namespace morvane
