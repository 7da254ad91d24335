#include "libs/ml/core/ModelManager.h"

#include <algorithm>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/QuorraModel.h"

namespace OrvelQuorra {

QuorraStatus ModelRuntimeStatus::setCurrentMemoryConsumption(uint64_t bytes) {
    if (bytes >= m_maxAllowed) {
        return {MEMORY_CONSUMPTION_EXCEEDED_ERROR, "Current Memory consumption = " + std::to_string(bytes)};
    }
    m_current = bytes;
    return {OK, ""};
}

RuntimeStatus::RuntimeStatus(std::vector<std::shared_ptr<QuorraModel>> models) : m_models(std::move(models)) {
    m_records.reserve(m_models.size());
    for (const auto& model : m_models) {
        m_records.push_back(model->getRuntimeStatus());
    }
}

ModelRuntimeStatus RuntimeStatus::getModelRuntimeStatus(std::shared_ptr<QuorraModel> model) const {
    for (const ModelRuntimeStatus& record : m_records) {
        if (record.getModel() == model) {
            return record;
        }
    }
    throw Exception("model not found - this should not occur", UNKNOWN_ERROR);
}

uint64_t RuntimeStatus::getTotalMemoryConsumption() const {
    uint64_t total = 0;
    for (const ModelRuntimeStatus& record : m_records) {
        total += record.getCurrentMemoryConsumption();
    }
    return total;
}

ModelManager::~ModelManager() {
    for (const auto& model : m_models) {
        model->setRuntimeStatus(nullptr);
    }
}

QuorraStatus ModelManager::registerModel(const std::shared_ptr<QuorraModel>& model) {
    model->setRuntimeStatus(std::make_shared<ModelRuntimeStatus>(UINT64_MAX, model));
    m_models.push_back(model);
    return {OK, ""};
}

QuorraStatus ModelManager::unloadModel(const std::shared_ptr<QuorraModel>& model) {
    QuorraStatus status = model->doUnload();
    if (!status.ok()) {
        return status;
    }
    const size_t before = m_models.size();
    std::erase(m_models, model);
    model->setRuntimeStatus(nullptr);
    if (m_models.size() + 1 != before) {
        return {MODEL_UNLOADING_FAILURE, "Could not remove model from references"};
    }
    return status;
}

} // namespace OrvelQuorra
