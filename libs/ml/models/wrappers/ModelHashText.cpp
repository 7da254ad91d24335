/*
 * Folds a byte buffer into one 64-bit number and prints it as text.
 */
#include "libs/ml/models/wrappers/ModelHashText.h"

#include <sstream>

namespace ml_engine {

namespace {

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

} // namespace

std::string model_hash_text(const uint8_t* data, uint64_t size) {
    // With size 0 this start value is the result, cbf29ce484222325.
    uint64_t hash = kFnvOffsetBasis;
    for (uint64_t i = 0; i < size; ++i) {
        hash ^= data[i];
        // Unsigned overflow wraps modulo 2^64, as the hash requires.
        hash *= kFnvPrime;
    }
    std::ostringstream text;
    text << std::hex << hash;
    return text.str();
}

} // namespace ml_engine
