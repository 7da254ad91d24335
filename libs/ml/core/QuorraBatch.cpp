/*
 * Regroups a flat input list by feature name and hands it out again per batch item or per
 * described input. The constructor's check for equal lengths is what lets getFeatureSet index each
 * list with one item count.
 */
#include "libs/ml/core/QuorraBatch.h"

#include <unordered_set>

#include "libs/ml/core/Exception.h"

namespace OrvelQuorra {

QuorraBatch::QuorraBatch(std::vector<std::shared_ptr<const QuorraFeature>> inputs) {
    for (auto& feature : inputs) {
        featuresByName[feature->featureDescriptor().name()].push_back(feature);
    }
    const std::vector<std::shared_ptr<const QuorraFeature>>* previous = nullptr;
    // Comparing neighbours is enough, since equality carries along the whole chain: sizes 2, 2
    // pass and 2, 1 throw.
    for (const auto& [name, features] : featuresByName) {
        if (previous && previous->size() != features.size()) {
            throw Exception("An uneven number of batches per input", INVALID_TYPE_FAILURE);
        }
        previous = &features;
    }
}

bool QuorraBatch::isBatch(const std::vector<std::shared_ptr<const QuorraFeature>>& inputs) {
    std::unordered_set<std::string> seen;
    for (const auto& feature : inputs) {
        if (!seen.insert(feature->featureDescriptor().name()).second) {
            return true;
        }
    }
    return false;
}

// With "a" and "b" given twice it builds {a0, b0} and {a1, b1}; the order inside a list is the
// map's and the same for each item.
QuorraFeatureSet QuorraBatch::getFeatureSet() const {
    QuorraFeatureSet set;
    const size_t items = featuresByName.empty() ? 0 : featuresByName.begin()->second.size();
    for (size_t item = 0; item < items; ++item) {
        auto& list = set.featureLists.emplace_back();
        for (const auto& [name, features] : featuresByName) {
            list.push_back(features[item]);
        }
    }
    return set;
}

// The cast drops const without copying, so a change through the result reaches the batch's own
// features.
std::vector<std::shared_ptr<QuorraFeature>> QuorraBatch::getSortedFetures(
    const std::vector<ModelFeatureDescriptor>& descriptors) const {
    std::vector<std::shared_ptr<QuorraFeature>> sorted;
    for (const ModelFeatureDescriptor& descriptor : descriptors) {
        for (const auto& feature : featuresByName.at(descriptor.name())) {
            sorted.push_back(std::const_pointer_cast<QuorraFeature>(feature));
        }
    }
    return sorted;
}

} // namespace OrvelQuorra
