#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/ml/core/QuorraModel.h"
#include "libs/ml/runtime/WinMLDevice.h"

namespace OrvelQuorra {

class PreparedGraph;
class Evaluator;

/// The runtime's back-end: an ONNX model, prepared and evaluated on the CPU evaluator, with its features bound by
/// name. Components of kind "file", "memory_stream", "secured_file" and "secured_memory_stream" load; the first
/// component alone is read. One thread uses a model at a time.
class QuorraWinML : public QuorraModel {
public:
    /// The model's own device: a copy of `device`, sharing its device objects; the `API` device picks one itself.
    QuorraWinML(const std::string& name, Device* device);
    ~QuorraWinML() override;

    /// The model's own device.
    WinMLDevice& winmlDevice() const { return *m_winmlDevice; }

    /// What a binding of this back-end holds: the features, checked against the graph.
    struct QuorraBindingWinML : QuorraBinding {
        InputFeatures inputs;
        OutputFeatures outputs;
        const QuorraWinML* model = nullptr;
    };

protected:
    QuorraStatus onPredict(const InputFeatures& inputs, OutputFeatures& outputs) const override;
    QuorraStatus onPredictBatch(const InputFeatures& inputs, OutputFeatures& outputs) const override;
    QuorraStatus onBind(const InputFeatures& inputs, OutputFeatures& outputs,
                        std::shared_ptr<QuorraBinding>& binding) override;
    QuorraStatus onEvaluate(std::shared_ptr<QuorraBinding>& binding) override;
    QuorraStatus onLoad(const std::vector<ModelComponent>& components) override;
    QuorraStatus onUnload() override;
    QuorraStatus onSetBatchSize(const uint32_t& batchSize) override;

private:
    /// Runs the graph once on inputs that hold `items` batch items each, and fills the given outputs or appends new
    /// ones.
    QuorraStatus run(const InputFeatures& inputs, OutputFeatures& outputs, bool fillGiven, int64_t items = 1) const;
    QuorraStatus compareWithGraph();

    std::unique_ptr<WinMLDevice> m_winmlDevice;
    std::shared_ptr<PreparedGraph> m_graph;
    std::shared_ptr<Evaluator> m_session;
    uint32_t m_batchSize = 0;
};

} // namespace OrvelQuorra
