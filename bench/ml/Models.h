#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/ml/core/ModelMetadata.h"

namespace OrvelQuorra::bench {

inline constexpr int64_t kClouds = 24;
inline constexpr int64_t kPoints = 2048;
inline constexpr size_t kDeviceTensorBytes = size_t{64} << 20;

/// The encoder's bytes: Float16 with a fixed batch of 24, and Float with a symbolic batch axis.
const std::string& halfEncoder();
const std::string& symbolicEncoder();
/// The Float16 encoder encrypted as a secured component under `kKey`.
const std::vector<uint8_t>& securedHalfEncoder();
/// The prepared Float graph of the Float16 encoder, as the evaluator takes it.
const std::vector<uint8_t>& preparedHalfEncoder();
/// Points in [-1, 1], 24 clouds of 2,048.
const std::vector<float>& cloudPoints();

/// Metadata of one in-memory component of `kind`, points [batch, 2048, 3] in, embedding [batch, 1024] out.
std::shared_ptr<ModelMetadata> encoderMetadata(const std::vector<uint8_t>& bytes, const std::string& kind,
                                               DataType type, int64_t batch);

/// The heap in use: small blocks and large mapped ones.
uint64_t heapInUse();

} // namespace OrvelQuorra::bench
