/*
 * Reads NumPy arrays into a row-major float matrix and writes float arrays back out as NumPy
 * bytes. Loading checks the magic and version, finds the header's length, takes the element type
 * and shape from the header text, and copies the data once the sizes agree. Format problems end in
 * an exception that carries the array's name, thrown before the matrix is resized, so the caller's
 * matrix keeps its old contents then.
 */
#include "editor/shapesearch/NpyFile.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace zq::shape_search {

namespace {

constexpr std::string_view kMagic = "\x93NUMPY";
/// The header's own size field follows the magic and the two version bytes.
constexpr size_t kPreambleSize = kMagic.size() + 2;

[[noreturn]] void fail(const std::string& name, std::string_view what) {
    throw std::runtime_error(fmt::format("npy_load: {} in {}", what, name));
}

/// The text between the quotes after `key` in the header's dictionary, or nothing.
std::string_view quotedValue(std::string_view header, std::string_view key) {
    const size_t at = header.find(key);
    if (at == std::string_view::npos) return {};
    const size_t open = header.find_first_of("'\"", at + key.size());
    if (open == std::string_view::npos) return {};
    // The closing quote must be of the same kind as the opening one, so the other kind may occur
    // inside the value.
    const size_t close = header.find(header[open], open + 1);
    if (close == std::string_view::npos) return {};
    return header.substr(open + 1, close - open - 1);
}

struct Header {
    bool doubles = false;
    std::vector<uint64_t> shape;
};

Header parseHeader(std::string_view header, const std::string& name) {
    Header parsed;
    const std::string_view descr = quotedValue(header, "'descr'");
    // A missing 'descr' gives an empty view, which matches neither type and ends in the failure
    // below.
    if (descr == "<f4")
        parsed.doubles = false;
    else if (descr == "<f8")
        parsed.doubles = true;
    else
        fail(name, fmt::format("element type '{}' is not little-endian float32 or float64", descr));

    const size_t order = header.find("'fortran_order'");
    if (order == std::string_view::npos) fail(name, "the header has no 'fortran_order'");
    // 15 is the length of the key with its quotes, so the search goes on at the colon.
    const std::string_view afterOrder = header.substr(order + 15);
    const size_t value = afterOrder.find_first_not_of(": ");
    if (value == std::string_view::npos || afterOrder.substr(value, 5) != "False")
        fail(name, "only arrays in C order are read");

    const size_t shapeKey = header.find("'shape'");
    // A failed search passes npos along, so the one test below covers a missing key, a missing '('
    // and a missing ')'.
    const size_t open = shapeKey == std::string_view::npos ? shapeKey : header.find('(', shapeKey);
    const size_t close = open == std::string_view::npos ? open : header.find(')', open);
    if (close == std::string_view::npos) fail(name, "the header has no shape");
    std::string_view dimensions = header.substr(open + 1, close - open - 1);
    // Separators are skipped before each number, so (5,) gives one dimension, (2, 3) gives two,
    // and () leaves the shape empty.
    while (!dimensions.empty()) {
        const size_t start = dimensions.find_first_not_of(", ");
        if (start == std::string_view::npos) break;
        dimensions.remove_prefix(start);
        uint64_t dimension = 0;
        size_t digits = 0;
        while (digits < dimensions.size() && dimensions[digits] >= '0' && dimensions[digits] <= '9') {
            const uint64_t digit = uint64_t(dimensions[digits] - '0');
            // Tested before the multiplication, as unsigned overflow would wrap unnoticed: after
            // 1844674407370955161, a digit 5 gives the largest uint64_t and passes, while a 6
            // fails.
            if (dimension > (std::numeric_limits<uint64_t>::max() - digit) / 10)
                fail(name, "a dimension of the shape overflows");
            dimension = dimension * 10 + digit;
            ++digits;
        }
        // Stops on a sign or a letter; without this the outer loop would remove nothing and never
        // end.
        if (digits == 0) fail(name, "the shape is not a list of numbers");
        parsed.shape.push_back(dimension);
        dimensions.remove_prefix(digits);
    }
    return parsed;
}

} // namespace

void parseNpyMatrix(std::string_view bytes, const std::string& name, RowMatrix& matrix) {
    // The two extra bytes are the size field of version 1, so its branch can read them without a
    // check of its own.
    if (bytes.size() < kPreambleSize + 2 || bytes.substr(0, kMagic.size()) != kMagic)
        fail(name, "the file is not a NumPy array (bad magic)");
    const auto major = static_cast<uint8_t>(bytes[kMagic.size()]);
    size_t headerSize = 0;
    size_t sizeFieldBytes = 0;
    if (major == 1) {
        sizeFieldBytes = 2;
        // Little-endian, with each byte made unsigned first because char may be signed: 0x76 0x00
        // gives 118, so the data starts at 8 + 2 + 118 = 128.
        headerSize = uint8_t(bytes[kPreambleSize]) | size_t(uint8_t(bytes[kPreambleSize + 1])) << 8;
    } else if (major == 2 || major == 3) {
        sizeFieldBytes = 4;
        if (bytes.size() < kPreambleSize + 4) fail(name, "the header is cut short");
        for (int i = 3; i >= 0; --i)
            headerSize = headerSize << 8 | uint8_t(bytes[kPreambleSize + i]);
    } else {
        fail(name, fmt::format("version {} is not one of 1, 2 and 3", major));
    }
    const size_t dataStart = kPreambleSize + sizeFieldBytes + headerSize;
    // headerSize is also tested by itself, since the sum could wrap where size_t has 32 bits.
    if (headerSize > bytes.size() || dataStart > bytes.size()) fail(name, "the header is longer than the file");
    const Header header = parseHeader(bytes.substr(kPreambleSize + sizeFieldBytes, headerSize), name);

    const uint64_t elementSize = header.doubles ? 8 : 4;
    const uint64_t available = (bytes.size() - dataStart) / elementSize;
    // An empty shape is a single value, read as 1 x 1. A shape of (10, 4, 4) becomes 10 rows of 16
    // columns.
    uint64_t rows = header.shape.empty() ? 1 : header.shape[0];
    uint64_t columns = 1;
    for (size_t i = 1; i < header.shape.size(); ++i) {
        if (header.shape[i] != 0 && columns > std::numeric_limits<uint64_t>::max() / header.shape[i])
            fail(name, "the shape's product overflows");
        columns *= header.shape[i];
    }
    if (columns != 0 && rows > std::numeric_limits<uint64_t>::max() / columns)
        fail(name, "the shape's product overflows");
    // The product cannot wrap after the test above. Bytes beyond what the shape needs are ignored.
    if (rows * columns > available) fail(name, "the data is shorter than the shape");
    // Needed besides the data check: a shape with a zero in it needs no data, so its other
    // dimension may still be too large for the signed Eigen::Index.
    if (rows > uint64_t(std::numeric_limits<Eigen::Index>::max()) ||
        columns > uint64_t(std::numeric_limits<Eigen::Index>::max()))
        fail(name, "the shape is too large");

    matrix.resize(Eigen::Index(rows), Eigen::Index(columns));
    const char* data = bytes.data() + dataStart;
    static_assert(std::endian::native == std::endian::little, "the arrays are read in place as little-endian");
    if (header.doubles) {
        for (uint64_t i = 0; i < rows * columns; ++i) {
            double value;
            // Copied bytewise because the data may start at an address that is not aligned for a
            // double.
            std::memcpy(&value, data + 8 * i, 8);
            matrix.data()[i] = static_cast<float>(value);
        }
    } else if (rows * columns > 0) {
        // The matrix is row-major like the file's C order, so one copy does. An empty matrix is
        // left out, as its data pointer may be null.
        std::memcpy(matrix.data(), data, 4 * rows * columns);
    }
}

void loadNpyMatrix(const morvane::Path& path, RowMatrix& matrix) {
    const auto bytes = path.readAll();
    if (!bytes) throw std::runtime_error("npy_load: Unable to open file " + path.toString());
    parseNpyMatrix(*bytes, path.toString(), matrix);
}

std::string npyBytes(std::span<const float> values, std::span<const uint64_t> shape) {
    std::string dimensions;
    for (const uint64_t dimension : shape)
        dimensions += fmt::format("{}, ", dimension);
    // Two or more dimensions lose the trailing comma; a single one keeps it, because (5, ) is a
    // tuple in Python and (5) is a plain number.
    if (shape.size() > 1) dimensions.resize(dimensions.size() - 2);
    std::string header = fmt::format("{{'descr': '<f4', 'fortran_order': False, 'shape': ({}), }}", dimensions);
    // NumPy pads the header with spaces and a line end so that the data starts on a multiple of 64 bytes.
    const size_t unpadded = kPreambleSize + 2 + header.size() + 1;
    // For the shape (2, 3) the text has 59 characters, so unpadded is 8 + 2 + 59 + 1 = 70; 58
    // spaces bring it to 128.
    header.append((64 - unpadded % 64) % 64, ' ');
    header += '\n';
    std::string bytes(kMagic);
    bytes += '\x01';
    bytes += '\x00';
    bytes += char(header.size() & 0xff);
    bytes += char(header.size() >> 8);
    bytes += header;
    bytes.append(reinterpret_cast<const char*>(values.data()), values.size_bytes());
    return bytes;
}

} // namespace zq::shape_search
