/*
 * Picks the order in which fonts are tried for a character, by language and weight. Each row lists
 * indexes into the font table, first choice first, and every row ends with 23.
 */
#include "engine/draw/text/FontTable.h"

#include <vector>

namespace morvane {

std::span<const uint8_t> fallbackRow(wq::Language language, TextWeight weight) {
    using RowsByWeight = std::array<std::vector<uint8_t>, 4>;
    // Built on the first call and never changed, so the returned span stays valid while the
    // program runs. An index may repeat, as 20 does in each second row; a search just meets the
    // same font again.
    static const RowsByWeight latin{{{3, 0, 8, 14, 20, 21, 22, 23},
                                     {4, 0, 10, 16, 20, 20, 20, 23},
                                     {5, 0, 10, 16, 20, 21, 22, 23},
                                     {6, 0, 12, 18, 20, 21, 22, 23}}};
    static const RowsByWeight chinese{{{20, 0, 8, 14, 21, 22, 3, 23},
                                       {20, 0, 10, 16, 20, 20, 4, 23},
                                       {20, 0, 10, 16, 21, 22, 5, 23},
                                       {20, 0, 12, 18, 21, 22, 6, 23}}};
    static const RowsByWeight japanese{{{7, 8, 0, 14, 20, 21, 22, 3, 23},
                                        {9, 10, 0, 16, 20, 20, 20, 4, 23},
                                        {9, 10, 0, 16, 20, 21, 22, 5, 23},
                                        {11, 12, 0, 18, 20, 21, 22, 6, 23}}};
    static const RowsByWeight korean{{{13, 14, 0, 8, 20, 21, 22, 3, 23},
                                      {15, 16, 0, 10, 20, 20, 20, 4, 23},
                                      {15, 16, 0, 10, 20, 21, 22, 5, 23},
                                      {17, 18, 0, 12, 20, 21, 22, 6, 23}}};

    // A language without rows of its own gets the Latin ones.
    const RowsByWeight& rows = language == wq::Language::zhCN   ? chinese
                               : language == wq::Language::jaJP ? japanese
                               : language == wq::Language::koKR ? korean
                                                                : latin;
    // A weight outside the four rows falls back to the first: a value of 4 gives row 0 and does
    // not read past the end.
    return rows[size_t(weight) < rows.size() ? size_t(weight) : 0];
}

} // namespace morvane
