#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/ml/core/QuorraModel.h"
#include "libs/ml/runtime/WinMLDevice.h"

namespace OrvelQuorra {

class PreparedGraph;
class Evaluator;

/// The runtime's back-end: an ONNX model, prepared and evaluated on the CPU evaluator, with its features bound by
/// name. Components of kind "file", "memory_stream", "secured_file" and "secured_memory_stream" load; the first
/// component alone is read. Predictions and evaluations may run on several threads at once, and a change of batch
/// size beside them; loading and unloading take the model alone.
class QuorraWinML : public QuorraModel {
public:
    /// The model's own device: a copy of `device`, sharing its device objects; the `API` device picks one itself.
    QuorraWinML(const std::string& name, Device* device);
    ~QuorraWinML() override;

    /// The model's own device.
    WinMLDevice& winmlDevice() const { return *m_winmlDevice; }

    /// The evaluator that runs the graph and the batch size that inputs are checked against. A change of batch size
    /// makes a new one; runs under way finish on the one they began with.
    struct Session {
        std::shared_ptr<Evaluator> evaluator;
        uint32_t batchSize = 0;
    };

    /// What a binding of this back-end holds: the features, checked against the graph, and the batch size they were
    /// checked for, which a later change of batch size leaves as it is.
    struct QuorraBindingWinML : QuorraBinding {
        InputFeatures inputs;
        OutputFeatures outputs;
        const QuorraWinML* model = nullptr;
        uint32_t batchSize = 0;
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
    QuorraStatus run(const Session& session, const InputFeatures& inputs, OutputFeatures& outputs, bool fillGiven,
                     int64_t items = 1) const;
    QuorraStatus compareWithGraph();
    Session currentSession() const;

    std::unique_ptr<WinMLDevice> m_winmlDevice;
    std::shared_ptr<PreparedGraph> m_graph;
    /// Guards the session alone: it is replaced while predictions may be reading it.
    mutable std::mutex m_sessionMutex;
    Session m_session;
};

} // namespace OrvelQuorra
