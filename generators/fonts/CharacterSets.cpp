/*
 * Builds sets of Unicode characters from code ranges, from two-byte codes of a national encoding
 * or from a folder's text files, and joins or subtracts them. The encoded sources share one iconv
 * converter per call, whose UTF-32 output goes into the set.
 */
#include "generators/fonts/CharacterSets.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <iconv.h>

namespace morvane::glyphs {
namespace {

class Decoder {
public:
    // The byte order is named so that iconv writes no byte order mark, which would otherwise land
    // in the set as a character.
    explicit Decoder(const char* encoding) : m_converter(iconv_open("UTF-32LE", encoding)) {
        if (m_converter == iconv_t(-1)) throw std::runtime_error(std::string("Cannot decode ") + encoding);
    }
    Decoder(const Decoder&) = delete;
    ~Decoder() { iconv_close(m_converter); }

    /// Adds the characters up to the first fault.
    void decode(std::string bytes, CharacterSet& characters) {
        std::u32string text(bytes.size(), 0);
        char *input = bytes.data(), *output = reinterpret_cast<char*>(text.data());
        size_t inputLeft = bytes.size(), outputLeft = text.size() * sizeof(char32_t);
        iconv(m_converter, &input, &inputLeft, &output, &outputLeft);
        // The room iconv left unused is cut off: two input bytes give 8 bytes of room, and one
        // character leaves 4, so one slot is dropped.
        characters.insert(text.begin(), text.end() - std::ptrdiff_t(outputLeft / sizeof(char32_t)));
    }

private:
    iconv_t m_converter;
};

} // namespace

CharacterSet charactersIn(std::initializer_list<CodeRange> ranges) {
    CharacterSet characters;
    for (const auto& [first, last] : ranges)
        for (char32_t code = first; code <= last; ++code)
            characters.insert(code);
    return characters;
}

CharacterSet charactersEncodedAs(const char* encoding, CodeRange codes) {
    CharacterSet characters;
    Decoder decoder{encoding};
    // Each code is decoded alone, high byte first (0xB0A1 becomes B0, A1), so that an unassigned
    // one does not end the range.
    for (char32_t code = codes.first; code <= codes.last; ++code)
        decoder.decode({char(code >> 8), char(code)}, characters);
    return characters;
}

CharacterSet charactersOfTexts(const std::string& folder) {
    CharacterSet characters;
    Decoder decoder{"UTF-8"};
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file{entry.path(), std::ios::binary};
        decoder.decode({std::istreambuf_iterator<char>(file), {}}, characters);
    }
    return characters;
}

CharacterSet operator+(CharacterSet a, const CharacterSet& b) {
    a.insert(b.begin(), b.end());
    return a;
}

CharacterSet operator-(CharacterSet a, const CharacterSet& b) {
    std::erase_if(a, [&](char32_t code) { return b.contains(code); });
    return a;
}

} // namespace morvane::glyphs
