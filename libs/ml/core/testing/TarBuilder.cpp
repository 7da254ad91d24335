/*
 * Lays each entry out as a 512-byte header, its data and zeros up to the next block, all appended
 * to one growing buffer. Calls chain, with `end` after the last entry.
 */
#include "libs/ml/core/testing/TarBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace OrvelQuorra::test {
namespace {

constexpr size_t kBlock = 512;

void put(uint8_t* header, size_t offset, size_t width, std::string_view text) {
    // Longer text is cut at the field's width; shorter text leaves the header's zeros behind it.
    std::memcpy(header + offset, text.data(), std::min(width, text.size()));
}

} // namespace

TarBuilder& TarBuilder::add(const Entry& entry) {
    uint8_t header[kBlock] = {};
    put(header, 0, 100, entry.name);
    put(header, 100, 8, "0000644");
    put(header, 108, 8, "0001750");
    put(header, 116, 8, "0001750");
    char size[16];
    // Eleven octal digits and a terminator fill the field: 10 bytes give 00000000012.
    std::snprintf(size, sizeof size, "%011zo", entry.data.size());
    put(header, 124, 12, entry.sizeText.value_or(size));
    put(header, 136, 12, "14712345670");
    header[156] = static_cast<uint8_t>(entry.type);
    put(header, 257, 8, entry.magic);
    put(header, 265, 32, "user");
    put(header, 297, 32, "group");
    put(header, 345, 155, entry.prefix);

    // The sum counts its own field as spaces, so this comes after the other fields are set and
    // before the digits go in.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (const uint8_t byte : header)
        sum += byte;
    sum += static_cast<unsigned>(entry.checksumError);
    char checksum[9];
    if (entry.sevenDigitChecksum) {
        std::snprintf(checksum, sizeof checksum, "%07o", sum);
        std::memcpy(header + 148, checksum, 8);
    } else {
        std::snprintf(checksum, sizeof checksum, "%06o", sum);
        std::memcpy(header + 148, checksum, 6);
        header[154] = 0;
        header[155] = ' ';
    }

    m_bytes.insert(m_bytes.end(), header, header + kBlock);
    m_bytes.insert(m_bytes.end(), entry.data.begin(), entry.data.end());
    // Rounds up to a whole block: 513 bytes become 1024, and 512 stay.
    m_bytes.resize((m_bytes.size() + kBlock - 1) / kBlock * kBlock, 0);
    return *this;
}

TarBuilder& TarBuilder::end() {
    m_bytes.resize(m_bytes.size() + 2 * kBlock, 0);
    return *this;
}

} // namespace OrvelQuorra::test
