/*
 * Builds the whole table as lines of text in memory and writes them only on destruction, because
 * every further grid extends lines that already exist. Columns are counted by their commas, so
 * each cell ends with one and has none inside. Without an open file the writer does nothing.
 */
#include "engine/core/CsvWriter.h"

#include <algorithm>

#include "engine/core/Assert.h"
#include "engine/core/File.h"
#include "engine/core/Writer.h"

namespace morvane {

namespace {

constexpr uint64_t kBufferBytes = 32768;

/// Channels are not clamped, so that the dump shows those that are out of range.
std::string hexColor(const color4& color) {
    // The step through int keeps negative channels defined: -0.5 becomes -127 and prints as
    // ffffff81, while 2.0 prints as 1fe.
    const auto level = [](float channel) { return static_cast<uint32_t>(static_cast<int>(255 * channel)); };
    return fmt::format("#{:02x}{:02x}{:02x}", level(color.r), level(color.g), level(color.b));
}

std::string cellText(const CsvWriter::ColorAndNumbers& cell) {
    const std::string colors = hexColor(cell.color) + ' ' + hexColor(cell.secondColor);
    if (cell.numbers.size() == 1) return fmt::format("{} {:.5f},", colors, cell.numbers[0]);
    if (cell.numbers.size() == 2) return fmt::format("{} ({:.5f} {:.5f}),", colors, cell.numbers[0], cell.numbers[1]);
    MORVANE_FAIL(
        "This is deeply shameful but Tobin didn't implement the CsvWriter to handle more than two numbers per "
        "cell.");
    // The comma stays even without numbers, so that the cells after this one keep their columns.
    return colors + ',';
}

size_t commaCount(const std::string& line) {
    return static_cast<size_t>(std::ranges::count(line, ','));
}

} // namespace

CsvWriter::CsvWriter(std::string_view fileName) {
    // The switch is read only here, so setting it later does not wake a writer that already
    // exists.
    if (!csvDumpEnabled) return;
    if (std::unique_ptr<File> file = Path(PathRoot::MiscDirectory, fileName).open(OpenMode::Write))
        m_writer = std::make_unique<FileWriter>(kBufferBytes, std::move(file));
}

CsvWriter::~CsvWriter() {
    if (!m_writer) return;
    for (std::string& line : m_lines) {
        line += "\r\n";
        m_writer->write(line.data(), line.size());
    }
}

void CsvWriter::writeGrid(std::string_view title, const Aabb3i& region, const CellFunction& cell) {
    if (!m_writer) return;
    m_lines[m_row] += fmt::format("{},{}, {}, {},", title, region.min.x, region.min.y, region.min.z);
    newLine();

    const Vec3i size = region.size();
    for (int z = 0; z < size.z; ++z) {
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x)
                m_lines[m_row] += cellText(cell(x, y, z));
            newLine();
        }
        newLine();
    }
    finishBlock();
}

void CsvWriter::newLine() {
    if (++m_row < m_lines.size()) return;
    // A block that is taller than the earlier ones must still stand in its own columns.
    m_lines.emplace_back(m_blockColumn, ',');
}

void CsvWriter::finishBlock() {
    m_row = 0;
    // One more than the widest line leaves an empty column between grids. If the first grid is
    // three cells wide, its title line is the widest with 4 commas, so all lines are padded to 5
    // and the next grid starts there.
    m_blockColumn = commaCount(std::ranges::max(m_lines, {}, commaCount)) + 1;
    for (std::string& line : m_lines)
        line.append(m_blockColumn - commaCount(line), ',');
}

} // namespace morvane
