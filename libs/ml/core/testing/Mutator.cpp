/*
 * Draws one to four edits from the seeded generator and applies them in turn to a copy of the
 * input, so one seed and one order of calls give the same damage again.
 */
#include "libs/ml/core/testing/Mutator.h"

#include <algorithm>
#include <array>

namespace OrvelQuorra::test {

std::string Mutator::mutate(const std::string& bytes) {
    static constexpr std::array<char, 12> kTelling = {'\0', '\x7f', '\x80', '\xff', '"', '[',
                                                      '{',  '/',    '.',    '7',    ' ', '\\'};
    std::string out = bytes;
    const int edits = 1 + static_cast<int>(m_random() % 4);
    for (int e = 0; e < edits; ++e) {
        // An empty text pins the position to 0, as a remainder by zero is undefined; flips and
        // overwrites then do nothing.
        const size_t at = out.empty() ? 0 : m_random() % out.size();
        switch (m_random() % 7) {
            case 0:
                if (!out.empty()) out[at] ^= static_cast<char>(1 << (m_random() % 8));
                break;
            case 1:
                if (!out.empty()) out[at] = kTelling[m_random() % kTelling.size()];
                break;
            case 2: out.insert(at, 1, static_cast<char>(m_random())); break;
            // The length is cut to what is left: at position 7 of 10 bytes, at most 3 go.
            case 3: out.erase(at, std::min<size_t>(1 + m_random() % 16, out.size() - at)); break;
            case 4: {
                const size_t length = std::min<size_t>(1 + m_random() % 64, out.size() - at);
                out.insert(at, out.substr(at, length));
                break;
            }
            case 5: out.resize(at); break;
            default:
                if (!out.empty()) out[at] = static_cast<char>('0' + m_random() % 10);
                break;
        }
    }
    return out;
}

} // namespace OrvelQuorra::test
