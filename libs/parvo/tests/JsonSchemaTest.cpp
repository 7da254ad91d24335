#include <gtest/gtest.h>

#include "libs/parvo/json/JsonSchema.h"
#include "libs/parvo/tests/ParvoLogCapture.h"

namespace parvo {
namespace {

/// The shape of a content service's answer: a block size and the upload links.
struct ServiceDocument {
    uint64_t blockSize = 0;
    std::string href = "unset";
    std::vector<std::string> links;
    size_t reserved = SIZE_MAX;

    bool parse(std::string_view text) {
        JSONSchema schema;
        schema.push(std::make_unique<JSONUint64>("repo:blocksize", &blockSize));
        auto multipart = std::make_unique<JSONObject>("multipart");
        multipart->push(std::make_unique<JSONString>("href", &href));
        auto linksObject = std::make_unique<JSONObject>("_links");
        linksObject->push(std::move(multipart));
        linksObject->push(std::make_unique<JSONArray>(
            "hrefs",
            [this] {
                links.emplace_back();
                auto link = std::make_shared<JSONObject>("link");
                link->push(std::make_unique<JSONString>("href", &links.back()));
                return link;
            },
            [this](size_t count) {
                reserved = count;
                links.reserve(count);
            }));
        schema.push(std::move(linksObject));
        return schema.parseJSON(text);
    }
};

TEST(JsonSchema, ReadsEveryMemberAndKeepsWhatItReadWhenOthersFail) {
    test::ParvoLogCapture log;
    ServiceDocument document;
    EXPECT_TRUE(document.parse(
        "\xEF\xBB\xBFok {\"repo:blocksize\": 18446744073709551615, \"_links\": {\"multipart\": {\"href\": "
        "\"https://a\"}, \"hrefs\": [{\"href\": \"https://b\"}, {\"href\": \"https://c\"}]}} trailer"));
    EXPECT_EQ(document.blockSize, UINT64_MAX);
    EXPECT_EQ(document.href, "https://a");
    EXPECT_EQ(document.links, (std::vector<std::string>{"https://b", "https://c"}));

    ServiceDocument partial;
    EXPECT_FALSE(partial.parse("{\"_links\": {\"multipart\": {\"href\": 5}, \"hrefs\": []}}"));
    EXPECT_EQ(partial.href, "unset") << "a value of the wrong type leaves its target";
    EXPECT_EQ(partial.reserved, 0u) << "an empty array is reserved for and read";
    EXPECT_TRUE(log.contains("Failed to find JSON value for repo:blocksize"));
    EXPECT_TRUE(log.contains("JSONString: Failed to parse JSON String value for href"));
    EXPECT_TRUE(log.contains("Failed to parse all members of JSON Object multipart"));
}

TEST(JsonSchema, RefusesNumbersThatAreNoUnsignedIntegers) {
    test::ParvoLogCapture log;
    for (const char* value : {"-1", "5.0", "1e3", "\"5\"", "18446744073709551616"}) {
        uint64_t target = 7;
        JSONSchema schema;
        schema.push(std::make_unique<JSONUint64>("repo:blocksize", &target));
        EXPECT_FALSE(schema.parseJSON(std::string("{\"repo:blocksize\": ") + value + "}")) << value;
        EXPECT_EQ(target, 7u) << value;
    }
}

TEST(JsonSchema, BadServiceDocumentsEndInFalseWithinBoundedTimeAndMemory) {
    test::ParvoLogCapture log;
    const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
    const std::string deepObject = "{\"repo:blocksize\": 1, \"x\": " + deep + "}";
    std::string huge = "{\"repo:blocksize\": 1, \"pad\": \"" + std::string(size_t{100} << 20, 'a') + "\"}";
    const struct {
        std::string text;
        bool parses;
    } cases[] = {
        {"not json at all", false}, {"}{", false}, {"{\"repo:blocksize\": }", false}, {deep, false},
        {std::move(huge), false},
    };
    for (const auto& [text, parses] : cases) {
        ServiceDocument document;
        EXPECT_EQ(document.parse(text), parses) << text.substr(0, 40);
    }
    EXPECT_TRUE(log.contains("Failed to parse raw JSON document: "));

    // Deep nesting beside the members the schema reads does not stop them from being read.
    uint64_t blockSize = 0;
    JSONSchema schema;
    schema.push(std::make_unique<JSONUint64>("repo:blocksize", &blockSize));
    EXPECT_TRUE(schema.parseJSON(deepObject));
    EXPECT_EQ(blockSize, 1u);
}

TEST(JsonSchema, TakesTheFirstOfRepeatedMembers) {
    test::ParvoLogCapture log;
    ServiceDocument document;
    EXPECT_TRUE(
        document.parse("{\"repo:blocksize\": 4, \"repo:blocksize\": 0, \"_links\": {\"multipart\": {\"href\": "
                       "\"first\"}, \"multipart\": {\"href\": \"second\", \"deeper\": [[{}]]}, \"hrefs\": []}}"));
    EXPECT_EQ(document.blockSize, 4u);
    EXPECT_EQ(document.href, "first");
}

TEST(JsonSchema, NamesMatchExactlyAndStringsStopAtNul) {
    test::ParvoLogCapture log;
    std::string target = "unset";
    JSONSchema schema;
    schema.push(std::make_unique<JSONString>("href", &target));
    EXPECT_FALSE(schema.parseJSON("{\"HREF\": \"x\"}"));
    EXPECT_TRUE(schema.parseJSON("{\"href\": \"ab\\u0000cd\"}"));
    EXPECT_EQ(target, "ab");
}

TEST(JsonSchema, StopsAnArrayWhoseNodesRunOut) {
    test::ParvoLogCapture log;
    int given = 0;
    std::string one;
    JSONSchema schema;
    schema.push(std::make_unique<JSONArray>(
        "hrefs",
        [&]() -> std::shared_ptr<JSONParseable> {
            return given++ == 0 ? std::make_shared<JSONString>("", &one) : nullptr;
        },
        [](size_t) {}));
    EXPECT_FALSE(schema.parseJSON("{\"hrefs\": [\"a\", \"b\", \"c\"]}"));
    EXPECT_EQ(one, "a");
    EXPECT_EQ(given, 2);
    EXPECT_TRUE(log.contains("_populateFunction() returns nullptr"));
}

TEST(JsonSchema, ExtractsTheOuterObject) {
    EXPECT_EQ(extractJsonObjectText("xx{a{b}c}yy"), "{a{b}c}");
    EXPECT_EQ(extractJsonObjectText("}x{"), "}x{");
    EXPECT_EQ(extractJsonObjectText("plain"), "plain");
}

} // namespace
} // namespace parvo
