/*
 * Reads a JSON text into the caller's variables in two passes. parseJSON cuts out the object span,
 * checks its size and feeds it to a SAX handler that builds the whole tree; only then do the
 * schema nodes walk that tree, objects and arrays handing child values to their nodes' parse. A
 * syntax error therefore leaves the targets untouched, while a missing or mistyped member only
 * turns the result false and its siblings are still read.
 */
#include "libs/parvo/json/JsonSchema.h"

#include <nlohmann/json.hpp>

#include "libs/parvo/core/Log.h"

namespace parvo {

namespace {

using nlohmann::json;

/// Builds the document tree without recursion, keeping the first of members that share a name, and stops at the
/// first syntax error with its text.
class FirstMemberBuilder final : public nlohmann::json_sax<json> {
public:
    json root;
    std::string error;

    bool null() override { return place(json(nullptr)); }
    bool boolean(bool value) override { return place(json(value)); }
    bool number_integer(number_integer_t value) override { return place(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return place(json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return place(json(value)); }
    bool string(string_t& value) override { return place(json(std::move(value))); }
    bool binary(binary_t& value) override { return place(json::binary(std::move(value))); }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        // Inside a dropped value m_open.back() is the object around it, not the one this name
        // belongs to.
        if (m_skipDepth > 0) return true;
        m_skipNext = m_open.back()->contains(name);
        m_key = std::move(name);
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& failure) override {
        error = failure.what();
        (void)position;
        return false;
    }

private:
    /// Where the next value goes, or null when it is dropped.
    json* slot() {
        if (m_open.empty()) return &root;
        json& container = *m_open.back();
        if (container.is_array()) {
            // The null is a placeholder for the caller to overwrite, so slot() must run only once
            // for each value.
            container.push_back(nullptr);
            return &container.back();
        }
        if (m_skipNext) {
            m_skipNext = false;
            return nullptr;
        }
        return &container[m_key];
    }

    bool place(json value) {
        if (m_skipDepth > 0) return true;
        if (json* target = slot()) *target = std::move(value);
        return true;
    }

    // With {"a":1,"a":{"b":[2]},"c":3} the second a gets no slot: m_skipDepth goes 1, 2, 1, 0 as
    // its object and array open and close, and c is stored again.
    bool open(json container) {
        if (m_skipDepth > 0) {
            ++m_skipDepth;
            return true;
        }
        json* target = slot();
        if (!target) {
            m_skipDepth = 1;
            return true;
        }
        *target = std::move(container);
        m_open.push_back(target);
        return true;
    }

    bool close() {
        if (m_skipDepth > 0) {
            --m_skipDepth;
        } else {
            m_open.pop_back();
        }
        return true;
    }

    // Containers still open, outermost first. The pointers stay valid because only the innermost
    // one grows, and an array that may reallocate has no open element at that moment.
    std::vector<json*> m_open;
    std::string m_key;
    bool m_skipNext = false;
    /// The depth inside a repeated member, whose value is dropped.
    size_t m_skipDepth = 0;
};

} // namespace

// For [{"a":1}] this gives {"a":1}; for }{ it gives the whole text, since the last closing brace
// precedes the first opening one.
std::string_view extractJsonObjectText(std::string_view text) {
    const size_t first = text.find('{');
    const size_t last = text.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) return text;
    return text.substr(first, last - first + 1);
}

bool JSONString::parse(const json& value) {
    if (!value.is_string()) {
        PARVO_LOG(PARVO_LOG_WARN, "JSONString: Failed to parse JSON String value for %s", m_name.c_str());
        return false;
    }
    const auto& text = value.get_ref<const std::string&>();
    *m_target = text.substr(0, text.find('\0'));
    return true;
}

bool JSONUint64::parse(const json& value) {
    // The parser gives this type only to integers without a minus sign that fit 64 bits: -1, 1.0
    // and 18446744073709551616, which becomes a float, are refused and leave the target as it was.
    if (!value.is_number_unsigned()) {
        PARVO_LOG(PARVO_LOG_WARN, "JSONInt: Failed to parse JSON unsigned int value for %s", m_name.c_str());
        return false;
    }
    *m_target = value.get<uint64_t>();
    return true;
}

JSONObject& JSONObject::push(std::unique_ptr<JSONParseable> member) {
    m_members.push_back(std::move(member));
    return *this;
}

bool JSONObject::parse(const json& value) {
    if (!value.is_object()) {
        PARVO_LOG(PARVO_LOG_WARN, "Failed to parse JSON object for %s", m_name.c_str());
        return false;
    }
    bool result = true;
    for (const auto& member : m_members) {
        const auto found = value.find(member->name());
        if (found == value.end()) {
            PARVO_LOG(PARVO_LOG_WARN, "Failed to find JSON value for %s", member->name().c_str());
            result = false;
        } else if (!member->parse(*found)) {
            result = false;
        }
    }
    if (!result) PARVO_LOG(PARVO_LOG_WARN, "Failed to parse all members of JSON Object %s", m_name.c_str());
    return result;
}

bool JSONArray::parse(const json& value) {
    if (!value.is_array()) {
        PARVO_LOG(PARVO_LOG_WARN, "Failed to parse JSON Array for %s", m_name.c_str());
        return false;
    }
    // Runs before any element is read, and with 0 for an empty array.
    m_reserve(value.size());
    bool result = true;
    for (const auto& element : value) {
        // The node is asked for before the element's type is checked, so a mistyped element uses
        // up a call too. A null at the third of five elements keeps what the first two stored and
        // leaves the rest unread.
        const auto node = _populateFunction();
        if (!node) {
            PARVO_LOG(PARVO_LOG_WARN,
                      "Failed to parse all element of JSON Array as _populateFunction() returns nullptr");
            return false;
        }
        if (!node->parse(element)) result = false;
    }
    if (!result) PARVO_LOG(PARVO_LOG_WARN, "Failed to parse all element of JSON Array %s", m_name.c_str());
    return result;
}

bool JSONSchema::parseJSON(std::string_view text) {
    const std::string_view document = extractJsonObjectText(text);
    // The limit applies to the cut-out span, not to the whole text; exactly 8388608 bytes still
    // pass.
    if (document.size() > kMaximumDocumentBytes) {
        PARVO_LOG(PARVO_LOG_WARN, "Failed to parse raw JSON document: %s", "Document too large.");
        return false;
    }
    FirstMemberBuilder builder;
    // The final true allows only whitespace after the value, so {"a":1} {"b":2}, which the span
    // covers entirely, is an error.
    if (!json::sax_parse(document.begin(), document.end(), &builder, nlohmann::detail::input_format_t::json, true)) {
        PARVO_LOG(PARVO_LOG_WARN, "Failed to parse raw JSON document: %s",
                  builder.error.empty() ? "Unknown error." : builder.error.c_str());
        return false;
    }
    return parse(builder.root);
}

} // namespace parvo
