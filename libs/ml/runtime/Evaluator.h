#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "libs/ml/core/DataType.h"
#include "libs/ml/runtime/PreparedGraph.h"

namespace OrvelQuorra {

class WinMLDevice;

/// The most memory that the evaluator's blobs may take for one set of input shapes: half of the physical memory,
/// unless set.
uint64_t evaluatorMemoryLimit();
void setEvaluatorMemoryLimit(uint64_t bytes);

/// One output of a run, in the evaluator's memory until the next run.
struct EvaluatorOutput {
    std::vector<int64_t> shape;
    const float* data = nullptr;
    uint64_t elements = 0;
};

/// A prepared graph imported into the CPU evaluator. Runs are serialised: one at a time per evaluator.
class Evaluator {
public:
    /// Imports the graph; throws `MLFrameworkException` (13) with the evaluator's reason. Custom operators' layers
    /// learn that they are loaded on `device`.
    Evaluator(const PreparedGraph& graph, WinMLDevice* device);
    ~Evaluator();
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    /// One input of a run: `data` holds the elements of `shape` in `type` (Float, Float16, or an integer type that
    /// the graph takes as Float).
    struct Input {
        std::string name;
        std::vector<int64_t> shape;
        const void* data = nullptr;
        DataType type = DataType::Float;
    };

    /// Runs the graph on the inputs and hands every named output to `take` while the run's lock is held. Throws
    /// `Exception` 16 when the blobs for these input shapes pass `evaluatorMemoryLimit`, 13 for a shape out of the
    /// evaluator's range or a failed run.
    void run(const std::vector<Input>& inputs, const std::vector<std::string>& outputs,
             const std::function<void(const std::vector<EvaluatorOutput>&)>& take);

private:
    struct Net;
    void checkMemory(const std::vector<Input>& inputs);

    std::unique_ptr<Net> m_net;
    std::vector<std::string> m_inputOrder;
    std::map<std::string, ConstantOutput> m_constantOutputs;
    std::set<std::vector<std::vector<int64_t>>> m_checkedShapes;
    std::mutex m_mutex;
};

} // namespace OrvelQuorra
