#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace parvo {

/// A node of a schema through which the engine reads a service's JSON document: it names one expected member and
/// stores its value in a variable of the caller's. What is missing or of the wrong type is logged and makes the parse
/// false; whatever could be read has been stored all the same.
class JSONParseable {
public:
    explicit JSONParseable(std::string name) : m_name(std::move(name)) {}
    virtual ~JSONParseable() = default;
    JSONParseable(const JSONParseable&) = delete;
    JSONParseable& operator=(const JSONParseable&) = delete;

    const std::string& name() const { return m_name; }
    virtual bool parse(const nlohmann::json& value) = 0;

protected:
    std::string m_name;
};

/// Takes a string value, up to its first NUL. The target is the caller's and must outlive the parse.
class JSONString final : public JSONParseable {
public:
    JSONString(std::string name, std::string* target) : JSONParseable(std::move(name)), m_target(target) {}
    bool parse(const nlohmann::json& value) override;

private:
    std::string* m_target;
};

/// Takes an integer from 0 to 2^64 - 1 written without fraction or exponent.
class JSONUint64 final : public JSONParseable {
public:
    JSONUint64(std::string name, uint64_t* target) : JSONParseable(std::move(name)), m_target(target) {}
    bool parse(const nlohmann::json& value) override;

private:
    uint64_t* m_target;
};

/// Takes an object and reads each member node from the member of its name (the first one, where a name repeats).
class JSONObject : public JSONParseable {
public:
    explicit JSONObject(std::string name) : JSONParseable(std::move(name)) {}
    JSONObject& push(std::unique_ptr<JSONParseable> member);
    bool parse(const nlohmann::json& value) override;

private:
    std::vector<std::unique_ptr<JSONParseable>> m_members;
};

/// Takes an array: `reserve` learns the element count, and `populate` gives the node that reads each element in
/// turn, or null to stop the parse.
class JSONArray final : public JSONParseable {
public:
    using PopulateFunction = std::function<std::shared_ptr<JSONParseable>()>;
    using ReserveFunction = std::function<void(size_t)>;

    JSONArray(std::string name, PopulateFunction populate, ReserveFunction reserve)
        : JSONParseable(std::move(name)), _populateFunction(std::move(populate)), m_reserve(std::move(reserve)) {}
    bool parse(const nlohmann::json& value) override;

private:
    PopulateFunction _populateFunction;
    ReserveFunction m_reserve;
};

/// The root of a schema.
class JSONSchema final : public JSONObject {
public:
    /// A document beyond this is refused unread: service documents are a few kilobytes.
    static constexpr size_t kMaximumDocumentBytes = size_t{8} << 20;

    JSONSchema() : JSONObject("") {}
    /// Reads the span from the first "{" to the last "}" of `text` (the whole text if it has no such span).
    bool parseJSON(std::string_view text);
};

/// The span of `text` from its first "{" to its last "}", or the whole text.
std::string_view extractJsonObjectText(std::string_view text);

} // namespace parvo
