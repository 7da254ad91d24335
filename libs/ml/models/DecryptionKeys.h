#pragma once

#include <utility>

#include "libs/ml/models/QuorraModelSpec.h"

namespace ml_engine {

/// A copy of `keys` in which both back-ends of `pair` hold the key that either of them holds. Throws
/// `std::runtime_error` when both hold keys that differ; other back-ends are carried over.
DecryptionKeys sync_keys(const DecryptionKeys& keys,
                         const std::pair<OrvelQuorra::QuorraModelType, OrvelQuorra::QuorraModelType>& pair);
/// `sync_keys` of WinML and OnnxRuntime, so that a key held under either reaches the model core, which asks WinML.
DecryptionKeys sync_winml_onnx_keys(const DecryptionKeys& keys);

} // namespace ml_engine
