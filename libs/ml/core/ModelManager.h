#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "libs/ml/core/Status.h"

namespace OrvelQuorra {

class QuorraModel;

/// The memory that one registered model uses and the most it may use.
class ModelRuntimeStatus {
public:
    ModelRuntimeStatus(uint64_t maxAllowed, std::shared_ptr<QuorraModel> model)
        : m_maxAllowed(maxAllowed), m_model(std::move(model)) {}

    const std::shared_ptr<QuorraModel>& getModel() const { return m_model; }
    uint64_t getCurrentMemoryConsumption() const { return m_current; }
    /// Stores a value below the maximum; at or above it gives 16 and keeps the old one.
    QuorraStatus setCurrentMemoryConsumption(uint64_t bytes);
    /// The sum and the difference wrap around modulo 2^64.
    QuorraStatus addCurrentMemoryConsumption(uint64_t bytes) { return setCurrentMemoryConsumption(m_current + bytes); }
    QuorraStatus removeCurrentMemoryConsumption(uint64_t bytes) {
        return setCurrentMemoryConsumption(m_current - bytes);
    }

protected:
    QuorraStatus setMaxAllowedMemoryConsumption(uint64_t bytes) {
        m_maxAllowed = bytes;
        return {OK, ""};
    }

private:
    uint64_t m_maxAllowed;
    uint64_t m_current = 0;
    std::shared_ptr<QuorraModel> m_model;
};

/// A snapshot of the registered models and copies of their records.
class RuntimeStatus {
public:
    /// Every model must hold a record.
    explicit RuntimeStatus(std::vector<std::shared_ptr<QuorraModel>> models);

    std::vector<std::shared_ptr<QuorraModel>> getLoadedModels() const { return m_models; }
    std::vector<ModelRuntimeStatus> getModelsRuntimeStatus() const { return m_records; }
    /// Throws `Exception` 2 for a model that the snapshot does not list.
    ModelRuntimeStatus getModelRuntimeStatus(std::shared_ptr<QuorraModel> model) const;
    uint64_t getTotalMemoryConsumption() const;
    uint64_t getMaxAllowedTotalMemory() const { return m_maxAllowedTotal; }

private:
    std::vector<ModelRuntimeStatus> m_records;
    uint64_t m_maxAllowedTotal = UINT64_MAX;
    std::vector<std::shared_ptr<QuorraModel>> m_models;
};

/// The models registered as loaded, in registration order. One thread uses a manager at a time.
class ModelManager {
public:
    ModelManager() = default;
    /// Takes the records from the models still listed: each record holds its model, which holds the record.
    ~ModelManager();
    ModelManager(const ModelManager&) = delete;
    ModelManager& operator=(const ModelManager&) = delete;

    /// Gives the model a fresh record without limit and lists it (again, if it already is).
    QuorraStatus registerModel(const std::shared_ptr<QuorraModel>& model);
    /// Unloads the model, then removes every entry of it and its record; 11 unless exactly one entry went.
    QuorraStatus unloadModel(const std::shared_ptr<QuorraModel>& model);
    RuntimeStatus getRuntimeStatus() const { return RuntimeStatus(m_models); }

private:
    std::vector<std::shared_ptr<QuorraModel>> m_models;
};

} // namespace OrvelQuorra
