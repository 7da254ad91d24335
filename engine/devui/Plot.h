#pragma once

#include <cstdint>

namespace morvane {

class PrimitiveDraw;

/// Samples read in place from the caller's records, often a ring buffer. Each column points at its value in the first
/// record, or is null when the records have none.
struct PlotSeries {
    const float* x = nullptr;
    const float* y = nullptr;
    const float* z = nullptr;
    /// Columns that are not drawn; they count towards a packed stride.
    const void* unused4[3] = {};
    const void* unused16 = nullptr;
    /// The horizontal axis of a plot of x alone, such as a time stamp.
    const double* abscissa = nullptr;
    /// Red in the low byte, alpha in the high one.
    const uint32_t* color = nullptr;
    const void* trailingUnused4[2] = {};
    uint64_t count = 0;
    /// The oldest record: sample i is record (first + i) mod count.
    uint64_t first = 0;
    /// Bytes from one record to the next; 0 for records packed from the present columns alone.
    uint64_t stride = 0;

    /// The stride given, or that of packed records.
    uint64_t recordStride() const;
};

/// A range that is set only while min < max.
struct PlotRange {
    float min = 0;
    float max = 0;
    bool isSet() const { return min < max; }
};

struct PlotAbscissaRange {
    double min = 0;
    double max = 0;
    bool isSet() const { return min < max; }
};

/// How a series is drawn. Ranges left unset are fitted to the data and written back.
struct PlotStyle {
    PlotRange x;
    PlotRange y;
    PlotRange z;
    PlotAbscissaRange abscissa;
    /// The box that the ranges map to. An extent given as one value, with its column present, becomes that column's
    /// range, so that the chart is drawn in data units.
    PlotRange boxX;
    PlotRange boxY;
    PlotRange boxZ;
    /// The radius of a sample's sphere.
    float pointSize = 0.01f;
    /// Packed colours as the colour column holds them; 0 leaves the box, the spheres or the polyline out.
    uint32_t boxColor = 0;
    uint32_t pointColor = 0;
    uint32_t lineColor = 0;
};

/// A small 3D chart of a series: a wire box, a sphere per sample and a polyline through the samples, drawn in whatever
/// transform the caller pushed.
class Plot {
public:
    /// Nothing is drawn and the style is left as it is when the series is empty.
    static void draw(PrimitiveDraw& primitives, const PlotSeries& series, PlotStyle& style);
};

} // namespace morvane
