#pragma once

#include <string>

namespace parvo {

/// A service's initialisation answer with every member that grants access emptied: store keys, session tokens,
/// shared-access tokens and signed links. This is what the resume cache may keep on the disk; a text that is no JSON
/// becomes "{}".
std::string answerWithoutSecrets(const std::string& response);

} // namespace parvo
