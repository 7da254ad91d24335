/*
 * Builds named, layered icon outlines from two sources: a sheet of symbols held in a string, and a
 * table that maps names to SVG files on disk. Both pass each shape through layerOf, which rewrites
 * it as path data, parses it, strokes it if asked, closes it and moves it into the unit square. An
 * unreadable file or unsupported element throws, so one bad icon stops the whole load.
 */
#include "generators/icons/outlines/IconOutlines.h"

#include <fmt/core.h>

#include <algorithm>
#include <pugixml.hpp>
#include <sstream>

#include "IconArt.h"

namespace morvane::icons {
namespace {

constexpr float kGridSize = 16;
constexpr std::string_view kStockFolder = "/usr/share/bootstrap-icons/svg";

std::string pathDataOf(pugi::xml_node shape) {
    const auto number = [&](const char* name) { return shape.attribute(name).as_float(); };
    const std::string_view kind = shape.name();
    if (kind == "path") return shape.attribute("d").value();
    if (kind == "circle" || kind == "ellipse") {
        const float rx = number(kind == "circle" ? "r" : "rx"), ry = number(kind == "circle" ? "r" : "ry");
        // Two half-turn arcs, since an arc that ends where it starts draws nothing. With cx 8 and
        // r 3 they run from x 5 to 11 and back.
        return fmt::format("M{0} {2}A{3} {4} 0 0 1 {1} {2}A{3} {4} 0 0 1 {0} {2}z", number("cx") - rx,
                           number("cx") + rx, number("cy"), rx, ry);
    }
    if (kind == "rect") {
        const float r = number("rx");
        // Each side is shorter by a radius at both ends: x 2, width 12 and rx 1 start at 3, run 10
        // and turn the corner to reach 14.
        return fmt::format(
            "M{0} {1}h{3}a{2} {2} 0 0 1 {2} {2}v{4}a{2} {2} 0 0 1-{2} {2}h-{3}a{2} {2} 0 0 1-{2}-{2}v-{4}a{2} {2} 0 0 "
            "1 {2}-{2}z",
            number("x") + r, number("y"), r, number("width") - 2 * r, number("height") - 2 * r);
    }
    throw std::runtime_error(fmt::format("Unsupported SVG element <{}>", kind));
}

Layer layerOf(pugi::xml_node shape, bool stroked) {
    Layer layer{.contours = parseSvgPath(pathDataOf(shape)),
                .opacity = shape.attribute("opacity").as_float(1),
                .evenOdd = shape.attribute("fill-rule").value() == std::string_view("evenodd")};
    // Must come before close(), or an open line would gain a drawn segment back to its start, and
    // before the scaling, as the width is in grid units.
    if (stroked) layer.contours = stroke(layer.contours, shape.attribute("stroke-width").as_float(1));
    for (Contour& contour : layer.contours) {
        close(contour);
        // Flips y as well as scaling: (4, 4) on the grid becomes (0.25, 0.75).
        for (Curve& curve : contour)
            for (Vec2* point : {&curve.from, &curve.control, &curve.to})
                *point = {point->x / kGridSize, 1 - point->y / kGridSize};
    }
    return layer;
}

void addDrawnIcons(std::vector<IconOutline>& icons) {
    pugi::xml_document sheet;
    if (!sheet.load_string(kDrawnIcons)) throw std::runtime_error("drawn.svg is not well formed");
    for (const pugi::xml_node symbol : sheet.child("svg").children("symbol")) {
        icons.push_back({symbol.attribute("id").value()});
        for (const pugi::xml_node shape : symbol)
            icons.back().layers.push_back(
                layerOf(shape, shape.attribute("class").value() != std::string_view("solid")));
    }
}

void addStockIcons(std::vector<IconOutline>& icons) {
    std::istringstream table{kStockIcons};
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line.starts_with('#')) continue;
        // The line "Undo arrow-left" loads arrow-left.svg as Undo. Without a blank, npos + 1 wraps
        // to 0 and the whole line serves as both names.
        const size_t blank = line.find(' ');
        const std::string fileName = fmt::format("{}/{}.svg", kStockFolder, line.substr(blank + 1));
        pugi::xml_document file;
        if (!file.load_file(fileName.c_str())) throw std::runtime_error("Cannot read " + fileName);

        icons.push_back({line.substr(0, blank)});
        for (const pugi::xml_node shape : file.child("svg"))
            icons.back().layers.push_back(layerOf(shape, false));
    }
}

} // namespace

std::vector<IconOutline> loadIconOutlines() {
    std::vector<IconOutline> icons;
    addDrawnIcons(icons);
    addStockIcons(icons);
    std::ranges::sort(icons, {}, &IconOutline::name);
    return icons;
}

} // namespace morvane::icons
