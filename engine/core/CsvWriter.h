#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Aabb.h"
#include "engine/math/Color.h"

namespace morvane {

class Writer;

/// The switch for a developer to set in a debugger. While it is off, every `CsvWriter` is inert.
inline constinit std::atomic<bool> csvDumpEnabled{false};

/// Dumps 3D grids for a spreadsheet, each to the right of the one before. The file is written on destruction.
class CsvWriter {
public:
    struct ColorAndNumbers {
        color4 color;
        color4 secondColor;
        std::vector<float> numbers; ///< One or two.
    };

    /// Takes offsets from the region's origin.
    using CellFunction = std::function<ColorAndNumbers(int x, int y, int z)>;

    /// The file lies in `MiscDirectory`.
    explicit CsvWriter(std::string_view fileName);
    ~CsvWriter();

    /// Writes one slice of z below the other. The region's maximum is exclusive.
    void writeGrid(std::string_view title, const Aabb3i& region, const CellFunction& cell);

private:
    void newLine();
    void finishBlock();

    std::unique_ptr<Writer> m_writer;
    std::vector<std::string> m_lines{1};
    size_t m_row = 0;
    size_t m_blockColumn = 0; ///< Where the next grid starts.
};

} // namespace morvane
