#pragma once

namespace OrvelQuorra {

class WinMLDevice;

/// Declares every operator of the finalised registry to the evaluator, as the layer type "<domain>.<name>", and
/// remembers what it declared. An operator without a domain of its own is left out and logged: the evaluator never
/// asks for custom layers of its built-in operators.
void registerCustomOperatorsWithWinML();
/// Withdraws exactly what `registerCustomOperatorsWithWinML` declared.
void resetWinMLOperatorProvider();

/// Tells the custom operators' layers made on this thread which device their model is loaded on, while it lives.
class LoadingDeviceScope {
public:
    explicit LoadingDeviceScope(WinMLDevice* device);
    ~LoadingDeviceScope();
    LoadingDeviceScope(const LoadingDeviceScope&) = delete;
    LoadingDeviceScope& operator=(const LoadingDeviceScope&) = delete;

    /// The device of the model being loaded on this thread, or null.
    static WinMLDevice* current();

private:
    WinMLDevice* m_previous;
};

} // namespace OrvelQuorra
