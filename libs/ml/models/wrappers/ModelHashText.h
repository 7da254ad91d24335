#pragma once

#include <cstdint>
#include <string>

namespace ml_engine {

/// The name that in-memory models carry after their prefix: the 64-bit FNV-1a hash of the model bytes, byte by byte
/// in memory order, in lower-case hexadecimal without prefix or leading zeros.
std::string model_hash_text(const uint8_t* data, uint64_t size);

} // namespace ml_engine
