#include "libs/ml/models/MLException.h"

#include "libs/ml/models/Conditions.h"
#include "libs/ml/models/Diagnostics.h"

namespace ml_engine {

namespace {

constexpr std::string_view kRule = "----------------------------------------------";
static_assert(kRule.size() == 46);

} // namespace

MLException::MLException(std::string_view message, std::optional<QuorraSingleFileModelInfo> model_info,
                         std::optional<OrvelQuorra::QuorraStatus> status)
    : m_message(message), m_model_info(std::move(model_info)), m_status(std::move(status)) {
    m_text.append(kRule).append("\n");
    m_text.append("ERROR: ").append(m_message).append("\n");
    if (m_model_info) m_text.append("ERROR: Model info ").append(model_info_to_string(*m_model_info)).append("\n");
    if (m_status) {
        m_text.append("ERROR: Quorra status : ").append(quorra_status_to_string(m_status->getCode())).append("\n");
        m_text.append("ERROR: Quorra status description: `")
            .append(utf8_to_ascii(m_status->getDescription()))
            .append("`\n");
    }
    m_text.append(kRule).append("\n");
}

} // namespace ml_engine
