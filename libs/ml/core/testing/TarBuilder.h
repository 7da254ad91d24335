#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OrvelQuorra::test {

/// Writes ustar archives entry by entry, with every field that an extraction reads open to a test: bad checksums,
/// other magics, size texts that lie.
class TarBuilder {
public:
    struct Entry {
        std::string name;
        char type = '0';
        std::string data;
        std::string prefix;
        /// "ustar\0" and "00" for POSIX; GNU writes "ustar  \0".
        std::string_view magic{
            "ustar\0"
            "00",
            8};
        /// The size field's text in place of the data's size in octal.
        std::optional<std::string> sizeText;
        /// Added to the checksum that the field stores.
        int checksumError = 0;
        /// The checksum written as seven digits with a leading zero, as some writers do.
        bool sevenDigitChecksum = false;
    };

    TarBuilder& add(const Entry& entry);
    TarBuilder& file(const std::string& name, const std::string& data) { return add({.name = name, .data = data}); }
    TarBuilder& folder(const std::string& name) { return add({.name = name, .type = '5'}); }
    /// The two zero blocks that end an archive.
    TarBuilder& end();

    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace OrvelQuorra::test
