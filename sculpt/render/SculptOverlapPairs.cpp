/*
 * Turns two lists of overlapping instance pairs into one flat index array, in which a record owns
 * up to two consecutive runs, each named by a first position and a count. Sorting the pairs puts
 * the entries of a record side by side, so one pass can open its run and append to it.
 */
#include "sculpt/render/SculptOverlapPairs.h"

#include <algorithm>

#include "sculpt/render/SculptLayerInstance.h"

namespace morvane {

std::vector<uint32_t> buildNeighbourLists(std::span<LayerInstanceParams> params, const SculptOverlapPairs& pairs) {
    for (LayerInstanceParams& record : params) {
        record.booleanOperandCount = record.booleanTargetCount = 0;
        record.booleanOperandFirst = record.booleanTargetFirst = -1;
    }
    if (pairs.empty()) return {0};
    const size_t targetPairs = pairs.booleanWithTarget.size();
    // Each pair fills two entries. With targets (2,0) and (2,1) and the marked pair (2,3) there
    // are 2 * (2 + 1) = 6, which become 0, 1, 2, 2, 3, 2: record 2 has its targets from 0 and its
    // operand from 4.
    std::vector<uint32_t> lists(2 * (targetPairs + pairs.booleanWithBoolean.size()));

    // A marked record's targets are one run, whatever order the pairs came in.
    std::vector<SculptOverlapPairs::Pair> byBoolean = pairs.booleanWithTarget;
    std::ranges::sort(byBoolean);
    for (size_t j = 0; j < byBoolean.size(); ++j) {
        const auto [marked, target] = byBoolean[j];
        LayerInstanceParams& record = params[marked];
        if (j == 0 || byBoolean[j - 1].first != marked) record.booleanTargetFirst = static_cast<int32_t>(j);
        lists[static_cast<size_t>(record.booleanTargetFirst) + record.booleanTargetCount++] = target;
    }

    // By the record acted on, then by the marked one.
    std::vector<SculptOverlapPairs::Pair> byActedOn;
    for (const auto& [marked, target] : pairs.booleanWithTarget)
        byActedOn.emplace_back(target, marked);
    for (const auto& [first, second] : pairs.booleanWithBoolean) {
        byActedOn.emplace_back(first, second);
        byActedOn.emplace_back(second, first);
    }
    std::ranges::sort(byActedOn);
    for (size_t j = 0; j < byActedOn.size(); ++j) {
        const auto [actedOn, marked] = byActedOn[j];
        LayerInstanceParams& record = params[actedOn];
        if (j == 0 || byActedOn[j - 1].first != actedOn)
            record.booleanOperandFirst = static_cast<int32_t>(targetPairs + j);
        lists[static_cast<size_t>(record.booleanOperandFirst) + record.booleanOperandCount++] = marked;
    }
    return lists;
}

} // namespace morvane
