/*
 * Parses a service answer, blanks the secret strings in place at any depth and writes the document
 * out again.
 */
#include "libs/parvo/service/StoredAnswer.h"

#include <vector>

#include <nlohmann/json.hpp>

namespace parvo {

namespace {

bool isSecretMember(const std::string& name) {
    return name == "accessKey" || name == "secretKey" || name == "sessionToken" || name == "token" || name == "href";
}

} // namespace

std::string answerWithoutSecrets(const std::string& response) {
    // With exceptions turned off, a failed parse yields a discarded value that can be tested.
    nlohmann::json document = nlohmann::json::parse(response, nullptr, false);
    if (document.is_discarded()) return "{}";
    // The pointers stay valid because the walk replaces values but adds or removes no members.
    std::vector<nlohmann::json*> pending{&document};
    while (!pending.empty()) {
        nlohmann::json* node = pending.back();
        pending.pop_back();
        if (node->is_object()) {
            for (auto& [name, value] : node->items()) {
                // {"href":{"token":"a"}} becomes {"href":{"token":""}}: only strings are blanked,
                // and containers are walked.
                if (value.is_string() && isSecretMember(name)) {
                    value = "";
                } else if (value.is_structured()) {
                    pending.push_back(&value);
                }
            }
        } else if (node->is_array()) {
            for (auto& value : *node) {
                if (value.is_structured()) pending.push_back(&value);
            }
        }
    }
    return document.dump();
}

} // namespace parvo
