/*
 * Fills in a missing decryption key for one of two paired back-ends from the other, working on a
 * copy so that the caller's set stays as it was.
 */
#include "libs/ml/models/DecryptionKeys.h"

#include <stdexcept>

namespace ml_engine {

DecryptionKeys sync_keys(const DecryptionKeys& keys,
                         const std::pair<OrvelQuorra::QuorraModelType, OrvelQuorra::QuorraModelType>& pair) {
    const auto first = keys.find(pair.first);
    const auto second = keys.find(pair.second);
    DecryptionKeys result = keys;
    // Equal keys need no change. When neither back-end has a key, no branch applies and the plain
    // copy is returned, without an error.
    if (first != keys.end() && second != keys.end()) {
        if (first->second != second->second) {
            throw std::runtime_error(
                "Error syncing the keys in the decryption set: both keys exist in the input and they are different");
        }
    } else if (second != keys.end()) {
        result[pair.first] = second->second;
    } else if (first != keys.end()) {
        result[pair.second] = first->second;
    }
    return result;
}

DecryptionKeys sync_winml_onnx_keys(const DecryptionKeys& keys) {
    return sync_keys(keys, {OrvelQuorra::QuorraModelType::WinML, OrvelQuorra::QuorraModelType::OnnxRuntime});
}

} // namespace ml_engine
