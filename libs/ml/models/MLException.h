#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "libs/ml/core/Status.h"
#include "libs/ml/models/QuorraModelSpec.h"

namespace ml_engine {

/// The model library's failure of loading, device choice or running: a message, the model's description when the
/// thrower has one, and the SDK's status when the failure came from a call that returns one.
class MLException : public std::exception {
public:
    MLException(std::string_view message, std::optional<QuorraSingleFileModelInfo> model_info,
                std::optional<OrvelQuorra::QuorraStatus> status);
    MLException(const MLException&) = default;
    ~MLException() override = default;

    /// Between two rules of dashes: the message, the description and the status, each line ending in a line break.
    const char* what() const noexcept override { return m_text.c_str(); }

    const std::string& message() const { return m_message; }
    const std::optional<QuorraSingleFileModelInfo>& model_info() const { return m_model_info; }
    const std::optional<OrvelQuorra::QuorraStatus>& status() const { return m_status; }

private:
    std::string m_message;
    std::optional<QuorraSingleFileModelInfo> m_model_info;
    std::optional<OrvelQuorra::QuorraStatus> m_status;
    std::string m_text;
};

} // namespace ml_engine
