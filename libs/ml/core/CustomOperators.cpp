#include "libs/ml/core/CustomOperators.h"

namespace OrvelQuorra::CustomOperators {

OperatorRegistry& OperatorRegistry::operator=(OperatorRegistry&& other) noexcept {
    if (this == &other) return *this;
    operators = std::move(other.operators);
    opPlacement = std::move(other.opPlacement);
    readOnly = other.readOnly;
    customOperatorDLLs = std::move(other.customOperatorDLLs);
    return *this;
}

bool OperatorRegistry::addOperatorToRegistry(std::string name, OperatorFactory factory) {
    if (readOnly || !factory || operators.contains(name)) {
        return false;
    }
    operators.emplace(std::move(name), std::move(factory));
    return true;
}

std::unique_ptr<Operator> OperatorRegistry::createOperator(const std::string& name) const {
    if (!readOnly) {
        return nullptr;
    }
    const auto found = operators.find(name);
    if (found == operators.end() || !found->second) {
        return nullptr;
    }
    return found->second();
}

void OperatorRegistry::enumerateThroughRegisteredOperators(
    const std::function<void(const std::string&, std::unique_ptr<Operator>)>& callback) const {
    if (!readOnly) {
        return;
    }
    for (const auto& [name, factory] : operators) {
        callback(name, factory ? factory() : nullptr);
    }
}

void OperatorRegistry::addCustomOperatorDLL(const Filepath& path) {
    if (!readOnly) {
        customOperatorDLLs.push_back(path);
    }
}

std::vector<Filepath> OperatorRegistry::getCustomOperatorDLLList() const {
    return readOnly ? customOperatorDLLs : std::vector<Filepath>{};
}

void OperatorRegistry::clear() {
    operators.clear();
    customOperatorDLLs.clear();
    readOnly = false;
}

OperatorRegistry& getMutableOperatorRegistry() {
    static OperatorRegistry registry;
    return registry;
}

const OperatorRegistry& getOperatorRegistry() {
    return getMutableOperatorRegistry();
}

void finalizeOperatorRegistry() {
    getMutableOperatorRegistry().markRegistryAsReadOnly();
}

bool registerCustomOperator(std::string name, OperatorFactory factory) {
    return getMutableOperatorRegistry().addOperatorToRegistry(std::move(name), std::move(factory));
}

void registerCustomOperatorPluginDLL(Filepath path) {
    getMutableOperatorRegistry().addCustomOperatorDLL(path);
}

} // namespace OrvelQuorra::CustomOperators
