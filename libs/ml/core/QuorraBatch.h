#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "libs/ml/core/Feature.h"

namespace OrvelQuorra {

/// The items of a batch: one list per item, one feature per input name in the batch's order.
struct QuorraFeatureSet {
    std::vector<std::vector<std::shared_ptr<const QuorraFeature>>> featureLists;
};

/// An input list in which a name repeats, one repetition per batch item, grouped by name.
class QuorraBatch {
public:
    /// Throws `Exception` 8 "An uneven number of batches per input" when the names occur unequally often.
    explicit QuorraBatch(std::vector<std::shared_ptr<const QuorraFeature>> inputs);

    /// Whether some name occurs more than once.
    static bool isBatch(const std::vector<std::shared_ptr<const QuorraFeature>>& inputs);
    QuorraFeatureSet getFeatureSet() const;
    /// All items of each described input, input after input; throws `std::out_of_range` for a name the batch lacks.
    std::vector<std::shared_ptr<QuorraFeature>> getSortedFetures(
        const std::vector<ModelFeatureDescriptor>& descriptors) const;

    std::unordered_map<std::string, std::vector<std::shared_ptr<const QuorraFeature>>> featuresByName;
};

} // namespace OrvelQuorra
