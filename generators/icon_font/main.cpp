// Writes the icons as a TrueType font in which an icon's code point is its SvgIcon value.

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <map>

#include "generators/icons/outlines/Silhouette.h"
#include "ui/theme/SvgIcon.h"

namespace morvane::icons {
namespace {

constexpr int kUnitsPerEm = 1024;
// A glyph's index is its `SvgIcon` value. TrueType keeps glyph 0 for missing characters, so the
// character map below starts at 1.
constexpr int kGlyphCount = int(zq::kSvgIconCount);
constexpr int kOnCurve = 1;

/// Big-endian.
struct Bytes : std::string {
    // Keeps the low 16 bits of a value, negative ones in two's complement: 1024 becomes 04 00, and
    // -1 becomes FF FF.
    Bytes& words(std::initializer_list<int> values) {
        for (int value : values)
            append({char(value >> 8), char(value)});
        return *this;
    }
    Bytes& longs(std::initializer_list<size_t> values) {
        for (size_t value : values)
            words({int(value >> 16), int(value & 0xFFFF)});
        return *this;
    }
    void pad() { resize((size() + 3) / 4 * 4); }

    // Adds up big-endian 32-bit words, wrapping on overflow. An incomplete last word counts as if
    // padded with zeros, so padding does not change the sum. Without the cast to `uint8_t`, bytes
    // from 0x80 on could be sign-extended.
    uint32_t checksum() const {
        uint32_t sum = 0;
        for (size_t i = 0; i < size(); ++i)
            sum += uint32_t(uint8_t((*this)[i])) << (24 - 8 * (i % 4));
        return sum;
    }
};

struct EncodedGlyph {
    Bytes bytes;
    int left = 0;
    int pointCount = 0;
    int contourCount = 0;
};

EncodedGlyph encodeGlyph(const std::vector<Contour>& contours) {
    // TrueType stores these as four separate arrays, so they are gathered apart and joined at the
    // end.
    Bytes ends, flags, xs, ys;
    Vec2i last, low(kUnitsPerEm), high;
    for (const Contour& contour : contours) {
        // Filled contours run clockwise here.
        for (auto curve = contour.rbegin(); curve != contour.rend(); ++curve) {
            // No other flag bits are set, so each coordinate is a signed 16-bit difference from
            // the previous point, across contours too.
            flags.append({kOnCurve, 0});
            for (Vec2 point : {curve->to, curve->control}) {
                const Vec2i units = floorToInt(point * float(kUnitsPerEm) + Vec2(0.5f));
                xs.words({units.x - last.x});
                ys.words({units.y - last.y});
                // Differences are taken between rounded points, so rounding errors do not add up.
                last = units;
                low = min(low, units);
                high = max(high, units);
            }
        }
        // The index of the contour's last point: 4 curves have 8 points, so the first such contour
        // ends at 7. An empty contour has no last point.
        if (!contour.empty()) ends.words({int(flags.size()) - 1});
    }
    if (ends.empty()) return {};

    EncodedGlyph glyph{.left = low.x, .pointCount = int(flags.size()), .contourCount = int(ends.size() / 2)};
    glyph.bytes.words({glyph.contourCount, low.x, low.y, high.x, high.y}).append(ends);
    glyph.bytes.words({/* bytes of instructions */ 0}).append(flags + xs + ys);
    glyph.bytes.pad();
    return glyph;
}

std::map<std::string, Bytes> makeTables() {
    const std::vector<IconOutline> icons = loadIconOutlines();
    std::map<std::string, Bytes> tables;
    int maxPoints = 0, maxContours = 0;
    for (int code = 0; code < kGlyphCount; ++code) {
        const auto icon = std::ranges::find(icons, enumName(zq::SvgIcon(code)), &IconOutline::name);
        // An icon without an outline gets an empty glyph, so that the later ones keep their
        // indices.
        const EncodedGlyph glyph = icon == icons.end() ? EncodedGlyph() : encodeGlyph(silhouette(*icon));
        // Has to come before the glyph is appended. A glyph's length is the distance to the next
        // offset, so an empty one repeats its offset, and the last one needs the extra entry after
        // the loop.
        tables["loca"].longs({tables["glyf"].size()});
        tables["glyf"].append(glyph.bytes);
        tables["hmtx"].words({kUnitsPerEm, glyph.left});
        maxPoints = std::max(maxPoints, glyph.pointCount);
        maxContours = std::max(maxContours, glyph.contourCount);
    }
    tables["loca"].longs({tables["glyf"].size()});

    constexpr size_t kVersionOne = 0x10000, kMagic = 0x5F0F3CF5;
    tables["head"]
        .longs({kVersionOne, /* revision */ kVersionOne, /* checksum */ 0, kMagic})
        .words({/* flags */ 0, kUnitsPerEm})
        .longs({/* two dates */ 0, 0, 0, 0})
        .words({/* bounds */ 0, 0, kUnitsPerEm, kUnitsPerEm, /* style */ 0, /* least size */ 8, /* direction */ 2,
                /* long offsets */ 1, /* glyph format */ 0});
    tables["hhea"]
        .longs({kVersionOne})
        .words({/* ascent */ kUnitsPerEm, /* descent */ 0, /* gap */ 0, /* widest */ kUnitsPerEm, /* bearings */ 0, 0,
                /* extent */ kUnitsPerEm, /* caret */ 1, 0, 0, /* reserved */ 0, 0, 0, 0, 0, kGlyphCount});
    tables["maxp"]
        .longs({kVersionOne})
        .words({kGlyphCount, maxPoints, maxContours, /* composites */ 0, 0, /* zones */ 1, 0, 0, 0, 0, 0, 0, 0, 0});
    // One Unicode group, in which a code point is its own glyph.
    tables["cmap"]
        .words({/* version */ 0, /* maps */ 1, /* platform */ 0, /* encoding */ 4})
        .longs({/* offset */ 12})
        .words({/* format */ 12, 0})
        .longs({/* length */ 28, /* language */ 0, /* groups */ 1, 1, kGlyphCount - 1, 1});
    return tables;
}

Bytes assemble(const std::map<std::string, Bytes>& tables) {
    constexpr int kDirectoryHeaderSize = 12, kEntrySize = 16;
    // With 7 tables, the greatest power of two is 4: the search range is 64, its exponent 2 and
    // the remaining shift 7 * 16 - 64 = 48.
    const int count = int(tables.size()), searchRange = int(std::bit_floor(tables.size())) * kEntrySize;
    Bytes directory, body;
    directory.words(
        {1, 0, count, searchRange, int(std::bit_width(tables.size())) - 1, count * kEntrySize - searchRange});
    // The directory has to be sorted by tag, which the map's order provides.
    for (const auto& [tag, table] : tables) {
        directory.append(tag);
        // Offsets count from the start of the file: with 7 tables the first lies at 12 + 7 * 16 =
        // 124. The length leaves out the padding, which is added afterwards and keeps the next
        // table on a multiple of four.
        directory.longs(
            {table.checksum(), size_t(kDirectoryHeaderSize + count * kEntrySize) + body.size(), table.size()});
        body.append(table);
        body.pad();
    }
    directory.append(body);
    return directory;
}

} // namespace
} // namespace morvane::icons

int main(int argc, char** argv) {
    if (argc != 2) return EXIT_FAILURE;
    std::ofstream file{std::string(argv[1]) + "/data/big/fonts/ZqIcons.ttf", std::ios::binary};
    file << morvane::icons::assemble(morvane::icons::makeTables());
    // Closing flushes the data, so the check below also sees a late write error.
    file.close();
    return file ? EXIT_SUCCESS : EXIT_FAILURE;
}
