/*
 * Checks how ModelMetadata::load turns a JSON manifest into identity fields, targets, components
 * and feature descriptors, and how it reports input that it refuses. Most tests write text into a
 * scratch folder, load it from there and compare both the status and what the metadata then holds.
 * A load adds to what the object already has, so loops that need default values to start from
 * declare a new ModelMetadata in each round. The last two tests build the metadata in memory
 * instead, to check validate() and the access to single targets without any file.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libs/ml/core/ModelMetadata.h"
#include "libs/ml/core/testing/HeapPeak.h"
#include "libs/ml/core/testing/ScratchFolder.h"

#include <sys/stat.h>

using namespace OrvelQuorra;
using nlohmann::json;
using OrvelQuorra::test::ScratchFolder;

namespace {

// The tests append the path that they passed to load() to this prefix and compare the whole
// description, so the message must end with that path exactly as it was given.
const char* const kOpenFailure = "Failed to open metadata file at ";

/// A manifest with every key that the reader reads, and a few that it ignores.
json fullManifest() {
    return json::parse(R"({
      "id": "com.example.encoder", "name": "Point encoder \u00e9\ud83d\ude00", "author": "Modelling team",
      "description": "Encodes point clouds", "sdkVersion": "2.4.1", "version": 2147483647, "extra": [1, 2],
      "targets": {
        "CoreML": {"components": [{"name": "file", "path": "ignored.mlmodel"}]},
        "WinML": {
          "components": [
            {"name": "secured_file", "path": "model/encoder.bin", "type": "model", "encryption": {"kind": "aes"}},
            {"name": "file", "path": "weights.bin", "type": "weights"}
          ],
          "inputs": [
            {"name": "points", "description": "xyz", "required": false, "featureType": "tensor",
             "tensor": {"shape": [1, -1, 3], "dataType": "float16"}},
            {"name": "photo", "featureType": "image", "image": {"height": 224, "width": 320, "pixelType": "BGR"}}
          ],
          "outputs": [
            {"name": "embedding", "featureType": "tensor", "tensor": {"shape": [1, 1024], "dataType": "float"}},
            {"name": "score", "featureType": "double"}
          ]
        }
      }
    })");
}

// GoogleTest builds a new fixture for each TEST_F, so every test starts with its own folder and
// with metadata that has loaded nothing.
class Manifest : public ::testing::Test {
protected:
    /// Loads `text`, written as the file manifest.json, into `metadata`.
    QuorraStatus load(const std::string& text) {
        // Tests that call load() or write to path() more than once rely on this write replacing
        // the earlier content completely.
        test::writeFile(path(), text);
        return metadata.load(Filepath(path()));
    }
    // Error descriptions are compared with this string, so the same spelling has to go to load()
    // and into the expected text.
    std::string path() const { return folder / "manifest.json"; }
    // Throws std::out_of_range when no WinML target was loaded, so assert that the load succeeded
    // before calling it.
    const ModelTarget& winML() { return metadata.getTargets().at(QuorraModelType::WinML); }

    ScratchFolder folder;
    ModelMetadata metadata;
};

// An ASSERT in here leaves just this function. The caller carries on with its next file, and its
// SCOPED_TRACE tells which file the failure belongs to.
void expectFullManifest(ModelMetadata& metadata, const std::string& folder) {
    EXPECT_EQ(metadata.getId(), "com.example.encoder");
    // The expected text is UTF-8. U+00E9 gives C3 A9. The pair D83D DE00 joins to 0x10000 + 0x3D *
    // 0x400 + 0x200 = U+1F600, which gives F0 9F 98 80. A reader that encoded each half of the
    // pair by itself would produce six other bytes.
    EXPECT_EQ(metadata.getName(), "Point encoder \xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(metadata.getAuthor(), "Modelling team");
    EXPECT_EQ(metadata.getDescription(), "Encodes point clouds");
    EXPECT_EQ(metadata.getSdkVersion(), "2.4.1");
    EXPECT_EQ(metadata.getVersion(), 2147483647);
    // The root is the folder that holds the manifest, without the file name.
    EXPECT_EQ(metadata.getRootDir().getPathString(), folder);
    // The manifest has a CoreML target too, but just the WinML one is kept. The size is asserted
    // because the lookup below would throw without an entry.
    ASSERT_EQ(metadata.getTargets().size(), 1u);

    const ModelTarget& target = metadata.getTargets().at(QuorraModelType::WinML);
    EXPECT_EQ(target.type, QuorraModelType::WinML);
    ASSERT_EQ(target.components.size(), 2u);
    // The JSON key "name" ends up in the field type, and the JSON key "type" ends up in label.
    // Swapping them to match their spelling would break these checks.
    EXPECT_EQ(target.components[0].type, "secured_file");
    // The path stays relative, as the manifest gives it; the root folder is not put in front of
    // it.
    EXPECT_EQ(target.components[0].path.getPathString(), "model/encoder.bin");
    EXPECT_EQ(target.components[0].label, "model");
    EXPECT_EQ(target.components[1].type, "file");
    EXPECT_EQ(target.components[1].label, "weights");
    // One component has an "encryption" entry and the other has none, and both must come out the
    // same here. No component file is created by these tests, so load() has to succeed without
    // opening one and leave each buffer empty.
    for (const ModelComponent& component : target.components) {
        EXPECT_EQ(std::vector<uint8_t>(component.encryption.getKey(), component.encryption.getKey() + 16),
                  std::vector<uint8_t>(16, 0));
        EXPECT_EQ(component.encryption.getPaddingType(), Encryption::PaddingType::PKCS7);
        EXPECT_TRUE(component.buffer.empty());
    }

    // The names are kept in lists of their own, in the order of the manifest, so that
    // inputNames[i] belongs to inputs[i].
    EXPECT_EQ(target.inputNames, (std::vector<std::string>{"points", "photo"}));
    EXPECT_EQ(target.outputNames, (std::vector<std::string>{"embedding", "score"}));
    ASSERT_EQ(target.inputs.size(), 2u);
    const ModelFeatureDescriptor& points = target.inputs[0];
    EXPECT_EQ(points.type(), QuorraFeatureType::Tensor);
    EXPECT_EQ(points.description(), "xyz");
    EXPECT_FALSE(points.required());
    // The -1 is kept as it is and is neither refused nor replaced.
    EXPECT_EQ(points.tensorDescriptor().shape().dims, (std::vector<int64_t>{1, -1, 3}));
    EXPECT_EQ(points.tensorDescriptor().tensorType(), DataType::Float16);
    // The descriptor nested in the feature stays unnamed, although the feature itself is called
    // "points".
    EXPECT_EQ(points.tensorDescriptor().name(), "");
    const ModelFeatureDescriptor& photo = target.inputs[1];
    EXPECT_EQ(photo.type(), QuorraFeatureType::Image);
    // This input has no "required" key, so the value shows the default, true. The first input says
    // false explicitly.
    EXPECT_TRUE(photo.required());
    EXPECT_EQ(photo.imageDescriptor().GetHeight(), 224);
    EXPECT_EQ(photo.imageDescriptor().GetWidth(), 320);
    EXPECT_EQ(photo.imageDescriptor().GetPixelType(), QuorraPixelType::BGR);
    ASSERT_EQ(target.outputs.size(), 2u);
    EXPECT_EQ(target.outputs[0].tensorDescriptor().shape().dims, (std::vector<int64_t>{1, 1024}));
    EXPECT_EQ(target.outputs[0].tensorDescriptor().tensorType(), DataType::Float);
    // A scalar feature needs no nested object: the text of "featureType" alone decides its type.
    EXPECT_EQ(target.outputs[1].type(), QuorraFeatureType::Double);
}

} // namespace

TEST_F(Manifest, WrittenByPythonLoadsToThePythonValues) {
    // The same manifest as Python's json writes it: ASCII with escapes (surrogate pairs included), UTF-8 as is,
    // indented and compact.
    const std::string script = folder / "write.py";
    // Reads one manifest from standard input and writes it four times, as m0.json to m3.json, into
    // the folder named by the first argument. The loop further down counts to the same four, so a
    // combination added here needs a higher bound there.
    test::writeFile(script,
                    "import json, sys\n"
                    "m = json.loads(sys.stdin.read())\n"
                    "for i, (ascii, indent) in enumerate([(True, None), (False, 2), (True, 4), (False, None)]):\n"
                    "    with open(sys.argv[1] + '/m%d.json' % i, 'w', encoding='utf-8') as f:\n"
                    "        json.dump(m, f, ensure_ascii=ascii, indent=indent)\n");
    // dump() without arguments writes one line and leaves characters outside ASCII as UTF-8, so
    // Python receives the real characters and chooses the escapes itself.
    test::writeFile(folder / "full.json", fullManifest().dump());
    // Needs python3 on the search path. The exit status is asserted because the loop below would
    // otherwise report missing files instead of the script's failure.
    ASSERT_EQ(test::run("python3 " + test::quoted(script) + " " + test::quoted(folder.path().string()) + " < " +
                        test::quoted(folder / "full.json")),
              0);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // A new object for each file, so values left by one spelling can't make the next one pass.
        ModelMetadata loaded;
        const std::string written = folder / ("m" + std::to_string(i) + ".json");
        const QuorraStatus status = loaded.load(Filepath(written));
        ASSERT_TRUE(status.ok()) << status.getDescription();
        expectFullManifest(loaded, folder.path().string());
    }
}

TEST_F(Manifest, UnreadableOrMalformedFilesFailWithThePath) {
    // Each text must fail with the same code and the same message, whatever is wrong with it. The
    // groups are: an empty file, a root that is no object, a byte order mark, broken or extended
    // syntax, invalid UTF-8 and lone surrogates, shape numbers outside 32 bits, deep nesting, and
    // size. Of the shape numbers, 4294967297 is 2^32 + 1, which would turn into a plausible 1 if
    // it were cut to 32 bits. The last text holds 2^20 characters plus 26 bytes around them, so it
    // is just above one mebibyte.
    const std::string cases[] = {
        "",
        "[1, 2]",
        "\"text\"",
        "\xEF\xBB\xBF{\"targets\": {}}",
        "{\"targets\": {}",
        "{\"targets\": {},}",
        "{\"targets\": {}} {}",
        "{\"targets\": {}} // comment",
        "{\"version\": NaN, \"targets\": {}}",
        "{\"name\": \"\xC3\x28\", \"targets\": {}}",
        "{\"name\": \"\xED\xA0\x80\", \"targets\": {}}",
        "{\"name\": \"\\ud800\", \"targets\": {}}",
        "{\"targets\": {\"WinML\": {\"inputs\": [{\"featureType\": \"tensor\", \"tensor\": {\"shape\": "
        "[4294967297]}}]}}}",
        "{\"targets\": {\"WinML\": {\"inputs\": [{\"featureType\": \"tensor\", \"tensor\": {\"shape\": "
        "[2147483648]}}]}}}",
        "{\"targets\": {\"WinML\": {\"inputs\": [{\"featureType\": \"tensor\", \"tensor\": {\"shape\": "
        "[-2147483649]}}]}}}",
        std::string(100'000, '[') + std::string(100'000, ']'),
        "{\"a\":" + std::string(64, '[') + std::string(64, ']') + ", \"targets\": {}}",
        "{\"targets\": {}, \"pad\": \"" + std::string(1 << 20, 'x') + "\"}",
    };
    // One object spans all the cases, and each case makes its own measure() call on it.
    test::CaseBounds bounds;
    for (const std::string& text : cases) {
        // Writing happens outside measure(), so that the load and its checks are all that runs
        // inside.
        test::writeFile(path(), text);
        bounds.measure([&] {
            const QuorraStatus status = metadata.load(Filepath(path()));
            // Some texts are hundreds of thousands of bytes long, so the failure message shows at
            // most the first 80.
            EXPECT_EQ(status.getCode(), MODELMETADATA_FAILURE) << text.substr(0, 80);
            EXPECT_EQ(status.getDescription(), kOpenFailure + path()) << text.substr(0, 80);
        });
    }
    // The counterpart to the case with 64 brackets: here the root object and 62 arrays make 63
    // levels, which must load, while 65 levels are refused above. An arbitrary ignored key such as
    // "a" counts towards the depth too.
    EXPECT_TRUE(load("{\"a\":" + std::string(62, '[') + std::string(62, ']') + ", \"targets\": {}}").ok());
}

TEST_F(Manifest, PathsThatAreNoRegularFileFailWithoutBlocking) {
    const std::string fifo = folder / "fifo.json";
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does so
    // here, so a load that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // This is an ordinary file, so "plain/manifest.json" asks for an entry inside something that
    // is no folder.
    test::writeFile(folder / "plain", "{}");
    // The device can be read without end, so reading until the end of the file would not return.
    // It is wrapped in std::string because the elements of a braced list in a range-based for must
    // all have one type.
    for (const std::string& bad : {fifo, std::string("/dev/zero"), folder.path().string(), folder / "missing.json",
                                   folder / "plain/manifest.json"}) {
        const QuorraStatus status = metadata.load(Filepath(bad));
        EXPECT_EQ(status.getCode(), MODELMETADATA_FAILURE) << bad;
        EXPECT_EQ(status.getDescription(), kOpenFailure + bad);
    }
}

// Fixes the order of work in load(): the identity and the root folder are stored before the search
// for "targets" fails. After such a failure the object therefore holds part of the manifest. The
// numeric id counts as absent and leaves the string empty, but it doesn't cause the failure.
TEST_F(Manifest, MissingTargetsFailsAfterTheIdentityWasRead) {
    const QuorraStatus status = load(R"({"name": "partial", "id": 7})");
    EXPECT_EQ(status.getCode(), MODELMETADATA_FAILURE);
    EXPECT_EQ(status.getDescription(), "No target found in root of manifest file");
    EXPECT_EQ(metadata.getName(), "partial");
    EXPECT_EQ(metadata.getId(), "");
    EXPECT_EQ(metadata.getRootDir().getPathString(), folder.path().string());
}

TEST_F(Manifest, VersionsOutsideTheSignedRangeOrNotIntegersLeaveItUnchanged) {
    // The limits are taken from both sides: -2147483648 is stored, while -2147483649 and
    // 2147483648 are one step too far and leave 0. A number written as 3.0 or 1e2 is a
    // floating-point value to the parser even though it is whole, so it is not taken either. In
    // each case the load itself succeeds.
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"3.0", 0}, {"\"3\"", 0}, {"4294967296", 0}, {"2147483648", 0}, {"-2147483649", 0},
                 {"-2", -2}, {"1e2", 0},   {"true", 0},       {"-0", 0},         {"-2147483648", -2147483648}};
    for (const auto& [value, expected] : cases) {
        // "Unchanged" can be told just from a new object, whose version is 0; a shared one would
        // still hold the -2 of an earlier case.
        ModelMetadata fresh;
        test::writeFile(path(), std::string("{\"version\": ") + value + ", \"targets\": {}}");
        ASSERT_TRUE(fresh.load(Filepath(path())).ok()) << value;
        EXPECT_EQ(fresh.getVersion(), expected) << value;
    }
}

// It is enough that the key "targets" exists: with null or a number as its value the load still
// succeeds, while leaving the key out fails. A WinML entry that is no object creates no target at
// all, not an empty one.
TEST_F(Manifest, TargetsOfOtherBackEndsOrOtherTypesAddNothing) {
    for (const char* targets : {R"({"CoreML": {}})", "[]", "7", "null", R"({"WinML": []})", R"({"WinML": "x"})"}) {
        ModelMetadata fresh;
        test::writeFile(path(), std::string("{\"targets\": ") + targets + "}");
        EXPECT_TRUE(fresh.load(Filepath(path())).ok()) << targets;
        EXPECT_TRUE(fresh.getTargets().empty()) << targets;
        // Success of load() therefore doesn't mean that the metadata is usable. validate() reports
        // the absent target, with a code but without a description.
        EXPECT_EQ(fresh.validate(QuorraModelType::WinML).getCode(), MODELMETADATA_FAILURE);
        EXPECT_EQ(fresh.validate(QuorraModelType::WinML).getDescription(), "");
    }
}

TEST_F(Manifest, AKeyGivenTwiceOrAFeatureNamedTwiceIsRefused) {
    // The refusals tested here name the manifest and the repeated key or feature, unlike syntax
    // errors, which share one general message.
    const std::string at = "The manifest " + path();
    // JSON readers commonly keep one of two equal keys without a word, so the result would depend
    // on which one wins. These cases demand a refusal at the root, inside a component and even
    // inside an object that the reader otherwise ignores. The repeated inputs stand apart, as x,
    // y, x, so comparing neighbours would not find them.
    const struct {
        const char* what;
        std::string manifest;
        std::string description;
    } cases[] = {
        {"component path",
         R"({"targets": {"WinML": {"components": [
              {"name": "file", "path": "model.onnx", "path": "../../../../etc/passwd"}]}}})",
         at + " gives the key \"path\" twice in one object"},
        {"root name", R"({"name": "first", "name": "second", "targets": {}})",
         at + " gives the key \"name\" twice in one object"},
        {"targets", R"({"targets": {"WinML": {}}, "targets": {}})",
         at + " gives the key \"targets\" twice in one object"},
        {"ignored object", R"({"extra": {"a": 1, "a": 1}, "targets": {}})",
         at + " gives the key \"a\" twice in one object"},
        {"inputs", R"({"targets": {"WinML": {"inputs": [{"name": "x"}, {"name": "y"}, {"name": "x"}]}}})",
         at + " names two of its inputs \"x\""},
        {"outputs", R"({"targets": {"WinML": {"outputs": [{"name": "y"}, {"name": "y"}]}}})",
         at + " names two of its outputs \"y\""},
    };
    for (const auto& [what, manifest, description] : cases) {
        ModelMetadata fresh;
        test::writeFile(path(), manifest);
        const QuorraStatus status = fresh.load(Filepath(path()));
        EXPECT_EQ(status.getCode(), MODELMETADATA_FAILURE) << what;
        EXPECT_EQ(status.getDescription(), description) << what;
        // A refused manifest must leave no target behind, not even the part that came before the
        // repetition.
        EXPECT_TRUE(fresh.getTargets().empty()) << what;
    }
    // The same name for an input and an output, or features without names, are no repetition.
    ASSERT_TRUE(
        load(R"({"targets": {"WinML": {"inputs": [{"name": "x"}, {}, {}], "outputs": [{"name": "x"}]}}})").ok());
    // Features without a name still take a place in the list, as empty strings, which keeps the
    // positions in step with the descriptors.
    EXPECT_EQ(winML().inputNames, (std::vector<std::string>{"x", "", ""}));
}

TEST_F(Manifest, FeatureValuesOfTheWrongTypeAreAbsent) {
    // The values here are valid JSON but have the wrong type, range or spelling. Each falls back
    // to its default and the load succeeds. An entry that is no object is dropped from its list,
    // so the later entries move up.
    ASSERT_TRUE(load(R"({"targets": {"WinML": {
        "components": [{"name": "file", "path": 3, "type": null, "encryption": false}, "not an object", 5],
        "inputs": [
          {"name": "a", "required": "false", "featureType": "tensor", "tensor": {"shape": [1, 2.5], "dataType": 11}},
          {"name": "b", "featureType": "image", "image": {"height": "3", "width": 4294967296, "pixelType": "rgb"}},
          {"name": "c", "featureType": "image", "image": {"height": 7, "width": 9, "pixelType": "RGBA"}},
          {"name": "d", "featureType": "Tensor", "tensor": {"shape": [5]}},
          {"name": "e", "featureType": "int32", "tensor": {"shape": [5]}, "image": {"height": 5}},
          {"name": "f", "featureType": "tensor", "tensor": {"shape": [0, -1, -7], "dataType": "complex"}},
          [], null
        ],
        "outputs": {"name": "x"}
    }}})")
                    .ok());
    const ModelTarget& target = winML();
    // The string and the number in the list are skipped, which leaves the one object.
    ASSERT_EQ(target.components.size(), 1u);
    EXPECT_EQ(target.components[0].path.getPathString(), "");
    EXPECT_EQ(target.components[0].label, "");
    EXPECT_EQ(target.components[0].encryption.getPaddingType(), Encryption::PaddingType::PKCS7);
    // "outputs" is an object here instead of an array, so nothing in it is read.
    EXPECT_TRUE(target.outputs.empty());
    EXPECT_TRUE(target.outputNames.empty());
    // Eight entries less the empty array and the null make six, so the indices 0 to 5 below stand
    // for "a" to "f".
    ASSERT_EQ(target.inputs.size(), 6u);

    const ModelFeatureDescriptor& a = target.inputs[0];
    // The text "false" is no boolean, so the default, true, stays.
    EXPECT_TRUE(a.required());
    // One unsuitable element discards the whole shape: [1, 2.5] gives no dimensions, not the
    // single dimension 1.
    EXPECT_EQ(a.tensorDescriptor().shape().dimension(), 0u);
    EXPECT_EQ(a.tensorDescriptor().tensorType(), DataType::Undefined);
    EXPECT_EQ(target.inputs[1].imageDescriptor().GetHeight(), 0);
    // 4294967296 is 2^32, outside the range, and is treated as absent. Note the contrast with
    // shapes, where a number that is too large makes the whole load fail.
    EXPECT_EQ(target.inputs[1].imageDescriptor().GetWidth(), 0);
    EXPECT_EQ(target.inputs[1].imageDescriptor().GetPixelType(), QuorraPixelType::Undefined);
    EXPECT_EQ(target.inputs[2].imageDescriptor().GetPixelType(), QuorraPixelType::BGRA);
    // The spelling is case-sensitive: "Tensor" is not "tensor". As the type is then undefined, the
    // nested tensor object isn't read either.
    EXPECT_EQ(target.inputs[3].type(), QuorraFeatureType::Undefined);
    EXPECT_EQ(target.inputs[3].tensorDescriptor().shape().dimension(), 0u);
    // An "int32" feature reads neither nested object, although both are present and well formed.
    EXPECT_EQ(target.inputs[4].tensorDescriptor().shape().dimension(), 0u);
    EXPECT_EQ(target.inputs[4].imageDescriptor().GetHeight(), 0);
    // Zero and negative dimensions pass through load() untouched; judging them is left to
    // validate().
    EXPECT_EQ(target.inputs[5].tensorDescriptor().shape().dims, (std::vector<int64_t>{0, -1, -7}));
    EXPECT_EQ(target.inputs[5].tensorDescriptor().tensorType(), DataType::Undefined);
}

TEST_F(Manifest, EveryReadKeyGivenEveryOtherJsonTypeIsAbsent) {
    // Each key that the reader reads, where it sits in fullManifest(), and what the metadata holds when it is absent.
    using Check = std::function<bool(ModelMetadata&)>;
    // The return type is spelled out so that the lambda returns a reference into the metadata;
    // with a deduced type it would copy the descriptor.
    const auto input = [](ModelMetadata& m) -> const ModelFeatureDescriptor& {
        return m.getTargets().at(QuorraModelType::WinML).inputs.at(0);
    };
    const auto photo = [](ModelMetadata& m) -> const ModelFeatureDescriptor& {
        return m.getTargets().at(QuorraModelType::WinML).inputs.at(1);
    };
    const auto component = [](ModelMetadata& m) -> const ModelComponent& {
        return m.getTargets().at(QuorraModelType::WinML).components.at(0);
    };
    // Each row names one value by JSON pointer, gives the type that the reader accepts there, and
    // tests for the default. Defaults differ from what fullManifest() holds, or the check would
    // prove nothing: "required" is false there and true when absent. For a list entry, absence
    // shows in the list: two components become one, and "photo" moves to the front of the inputs.
    // A wrong shape/1 empties the entire shape.
    const struct {
        const char* pointer;
        const char* type;
        Check absent;
    } keys[] = {
        {"/id", "string", [](ModelMetadata& m) { return m.getId().empty(); }},
        {"/name", "string", [](ModelMetadata& m) { return m.getName().empty(); }},
        {"/author", "string", [](ModelMetadata& m) { return m.getAuthor().empty(); }},
        {"/description", "string", [](ModelMetadata& m) { return m.getDescription().empty(); }},
        {"/sdkVersion", "string", [](ModelMetadata& m) { return m.getSdkVersion().empty(); }},
        {"/version", "integer", [](ModelMetadata& m) { return m.getVersion() == 0; }},
        {"/targets", "object", [](ModelMetadata& m) { return m.getTargets().empty(); }},
        {"/targets/WinML", "object", [](ModelMetadata& m) { return m.getTargets().empty(); }},
        {"/targets/WinML/components", "array",
         [](ModelMetadata& m) { return m.getTargets().at(QuorraModelType::WinML).components.empty(); }},
        {"/targets/WinML/components/0", "object",
         [](ModelMetadata& m) { return m.getTargets().at(QuorraModelType::WinML).components.size() == 1; }},
        {"/targets/WinML/components/0/name", "string", [=](ModelMetadata& m) { return component(m).type.empty(); }},
        {"/targets/WinML/components/0/path", "string",
         [=](ModelMetadata& m) { return component(m).path.getPathString().empty(); }},
        {"/targets/WinML/components/0/type", "string", [=](ModelMetadata& m) { return component(m).label.empty(); }},
        {"/targets/WinML/inputs", "array",
         [](ModelMetadata& m) { return m.getTargets().at(QuorraModelType::WinML).inputs.empty(); }},
        {"/targets/WinML/outputs", "array",
         [](ModelMetadata& m) { return m.getTargets().at(QuorraModelType::WinML).outputs.empty(); }},
        {"/targets/WinML/inputs/0", "object",
         [](ModelMetadata& m) { return m.getTargets().at(QuorraModelType::WinML).inputNames.at(0) == "photo"; }},
        {"/targets/WinML/inputs/0/name", "string", [=](ModelMetadata& m) { return input(m).name().empty(); }},
        {"/targets/WinML/inputs/0/description", "string",
         [=](ModelMetadata& m) { return input(m).description().empty(); }},
        {"/targets/WinML/inputs/0/required", "boolean", [=](ModelMetadata& m) { return input(m).required(); }},
        {"/targets/WinML/inputs/0/featureType", "string",
         [=](ModelMetadata& m) { return input(m).type() == QuorraFeatureType::Undefined; }},
        {"/targets/WinML/inputs/0/tensor", "object",
         [=](ModelMetadata& m) { return input(m).tensorDescriptor().shape().dimension() == 0; }},
        {"/targets/WinML/inputs/0/tensor/shape", "array",
         [=](ModelMetadata& m) { return input(m).tensorDescriptor().shape().dimension() == 0; }},
        {"/targets/WinML/inputs/0/tensor/shape/1", "integer",
         [=](ModelMetadata& m) { return input(m).tensorDescriptor().shape().dimension() == 0; }},
        {"/targets/WinML/inputs/0/tensor/dataType", "string",
         [=](ModelMetadata& m) { return input(m).tensorDescriptor().tensorType() == DataType::Undefined; }},
        {"/targets/WinML/inputs/1/image", "object",
         [=](ModelMetadata& m) { return photo(m).imageDescriptor().GetHeight() == 0; }},
        {"/targets/WinML/inputs/1/image/height", "integer",
         [=](ModelMetadata& m) { return photo(m).imageDescriptor().GetHeight() == 0; }},
        {"/targets/WinML/inputs/1/image/width", "integer",
         [=](ModelMetadata& m) { return photo(m).imageDescriptor().GetWidth() == 0; }},
        {"/targets/WinML/inputs/1/image/pixelType", "string",
         [=](ModelMetadata& m) { return photo(m).imageDescriptor().GetPixelType() == QuorraPixelType::Undefined; }},
    };
    // "negative" is a label of this table, not a JSON type: it marks a second integer. Arrays and
    // objects come both empty and filled, in case a reader tells them apart.
    const struct {
        const char* type;
        json value;
    } values[] = {{"null", nullptr},
                  {"boolean", true},
                  {"integer", 12},
                  {"negative", -12},
                  {"float", 1.5},
                  {"string", "12"},
                  {"array", json::array()},
                  {"object", json::object()},
                  {"array", json::array({1})},
                  {"object", json{{"k", 1}}}};
    for (const auto& key : keys) {
        for (const auto& value : values) {
            // Skips the pairs where the value has the accepted type, counting the negative number
            // as an integer. One side is made a std::string because comparing two const char*
            // would compare addresses.
            if (std::string(key.type) == value.type ||
                (std::string(key.type) == "integer" && value.type == std::string("negative")))
                continue;
            // Built anew for each pair, so that exactly one value differs from the full manifest
            // and any change in the result comes from it.
            json manifest = fullManifest();
            manifest[json::json_pointer(key.pointer)] = value.value;
            ModelMetadata loaded;
            test::writeFile(path(), manifest.dump());
            const QuorraStatus status = loaded.load(Filepath(path()));
            SCOPED_TRACE(std::string(key.pointer) + " = " + value.value.dump());
            if (std::string(key.pointer) == "/targets" && value.type != std::string("object")) {
                EXPECT_TRUE(status.ok());
            } else {
                ASSERT_TRUE(status.ok()) << status.getDescription();
            }
            EXPECT_TRUE(key.absent(loaded));
        }
    }
}

// The value false is no object, yet the load succeeds and the keys beside it are still read into
// type and label.
TEST_F(Manifest, EncryptionOfAnyValueMarksTheComponent) {
    ASSERT_TRUE(
        load(R"({"targets": {"WinML": {"components": [{"name": "file", "type": "model", "encryption": false}]}}})")
            .ok());
    const ModelComponent& component = winML().components.at(0);
    EXPECT_EQ(component.type, "file");
    EXPECT_EQ(component.label, "model");
    EXPECT_EQ(std::vector<uint8_t>(component.encryption.getKey(), component.encryption.getKey() + 16),
              std::vector<uint8_t>(16, 0));
    EXPECT_EQ(component.encryption.getPaddingType(), Encryption::PaddingType::PKCS7);
}

// A second load replaces the keys that its manifest gives, such as the name, and keeps the others,
// so the author stays "a". The target is the exception: a WinML target that is already there wins
// over the new one. The root folder does move, so afterwards the kept target is paired with the
// folder of the second manifest.
TEST_F(Manifest, SecondLoadKeepsTheFirstTargetAndReplacesWhatItHas) {
    ASSERT_TRUE(load(R"({"name": "one", "author": "a", "targets": {"WinML": {"inputs": [{"name": "first"}]}}})").ok());
    // Uses another folder, because the change of the root would not show within the same one.
    ScratchFolder other;
    test::writeFile(other / "manifest.json",
                    R"({"name": "two", "targets": {"WinML": {"inputs": [{"name": "second"}]}}})");
    ASSERT_TRUE(metadata.load(Filepath(other / "manifest.json")).ok());
    EXPECT_EQ(metadata.getName(), "two");
    EXPECT_EQ(metadata.getAuthor(), "a");
    EXPECT_EQ(winML().inputNames, (std::vector<std::string>{"first"}));
    EXPECT_EQ(metadata.getRootDir().getPathString(), other.path().string());
}

TEST(ModelMetadata, ValidateExaminesTheFirstInputAndTheTargetType) {
    // Files the target under the WinML key whatever type it carries, so a test can make the key
    // and the target's own type disagree. The output has no tensor descriptor, since a declared
    // output is all that these cases need.
    const auto withInput = [](TensorShape shape, QuorraModelType type = QuorraModelType::WinML) {
        ModelTarget target{.type = type};
        target.inputs.emplace_back(QuorraFeatureType::Tensor, TensorDescriptor(shape, DataType::Float));
        target.outputs.emplace_back(QuorraFeatureType::Tensor);
        return ModelMetadata("id", "1", "", "m", 1, "", Filepath("root"), {{QuorraModelType::WinML, target}}, "");
    };
    // The outcome follows the sign of the product of all dimensions, and a null failure means
    // success. 1 * -1 * 224 is negative and 1 * 0 * 3 is zero, so both fail; in -1 * -7 the signs
    // cancel, so it passes, as does a shape without dimensions. 2^40 * 2^40 is 2^80, which doesn't
    // fit in 64 bits, so the sign has to be found without relying on a wrapped product.
    const struct {
        TensorShape shape;
        const char* failure;
    } cases[] = {{{1, -1, 224}, "The input shape has to be defined"},
                 {{1, 0, 3}, "The input shape has to be defined"},
                 {{-1, -7}, nullptr},
                 {{}, nullptr},
                 {{1, 3, 224, 224}, nullptr},
                 {{1LL << 40, 1LL << 40, -1}, "The input shape has to be defined"},
                 {{1LL << 40, 1LL << 40}, nullptr}};
    for (const auto& [shape, failure] : cases) {
        const QuorraStatus status = withInput(shape).validate(QuorraModelType::WinML);
        EXPECT_EQ(status.getCode(), failure ? MODELMETADATA_FAILURE : OK) << testing::PrintToString(shape.dims);
        EXPECT_EQ(status.getDescription(), failure ? failure : "");
    }
    // The target is found under the WinML key, and the type stored inside it is what gets refused.
    EXPECT_EQ(withInput({1}, QuorraModelType::OpenVino).validate(QuorraModelType::WinML).getDescription(),
              "OpenVino is no longer supported");
    // No target is filed under this type, so the description is empty, as for a manifest without
    // usable targets.
    EXPECT_EQ(withInput({1}).validate(QuorraModelType::Undefined).getDescription(), "");

    // Neither inputs nor outputs exist here, and the message is about the inputs, which shows that
    // they are examined first.
    ModelMetadata empty("id", "1", "", "m", 1, "", Filepath(), {{QuorraModelType::WinML, {}}}, "");
    EXPECT_EQ(empty.validate(QuorraModelType::WinML).getDescription(), "There must be at least one defined input name");
    ModelTarget noOutputs;
    // A default feature has no dimensions and so passes the shape check, which lets validation
    // reach the outputs.
    noOutputs.inputs.emplace_back();
    empty.setTargets({{QuorraModelType::WinML, noOutputs}});
    EXPECT_EQ(empty.validate(QuorraModelType::WinML).getDescription(),
              "There must be at least one defined output name");
}

TEST(ModelMetadata, TargetAccessAndEncryption) {
    ModelTarget target{.type = QuorraModelType::WinML};
    target.components.push_back({.type = "secured_memory_stream"});
    ModelMetadata metadata("id", "1", "", "m", 1, "", Filepath("root"), {{QuorraModelType::WinML, target}}, "s");

    // Asking for a target that doesn't exist creates an empty one, which is why the next line
    // counts two.
    EXPECT_EQ(metadata.getTargetMetadata(QuorraModelType::CoreML).components.size(), 0u);
    EXPECT_EQ(metadata.getTargets().size(), 2u);
    // Unlike getTargetMetadata(), these two calls throw for an unknown type instead of adding an
    // entry.
    EXPECT_THROW(metadata.getModelCompoents(QuorraModelType::TFLite), std::out_of_range);
    EXPECT_THROW(metadata.SetEncryption(QuorraModelType::TFLite, Encryption()), std::out_of_range);

    // The bytes run 0, 3, 6 up to 45 and are all different, so a key that was cut short or
    // reordered on its way would be noticed.
    std::array<uint8_t, 16> key{};
    for (uint8_t i = 0; i < 16; ++i)
        key[i] = i * 3;
    metadata.SetEncryption(QuorraModelType::WinML,
                           Encryption(std::array<uint8_t, 16>(key), Encryption::PaddingType::PKCS7));
    // The result unpacks into the type, the target and the root folder. The target must already
    // carry the key set just before.
    const auto [type, copy, root] = metadata.getModelCompoents(QuorraModelType::WinML);
    EXPECT_EQ(type, QuorraModelType::WinML);
    EXPECT_EQ(root.getPathString(), "root");
    EXPECT_EQ(std::vector<uint8_t>(copy.components[0].encryption.getKey(), copy.components[0].encryption.getKey() + 16),
              std::vector<uint8_t>(key.begin(), key.end()));

    // Numbers that belong to no known type must give a text and not fail, as a cast can produce
    // them.
    EXPECT_EQ(ModelTypeToName(static_cast<QuorraModelType>(3)), "Undefined");
    EXPECT_EQ(ModelTypeToName(static_cast<QuorraModelType>(64)), "Undefined");
    // These are display names and needn't match the spelling of the enumerators.
    EXPECT_EQ(ModelTypeToName(QuorraModelType::TFLite), "TF-Lite");
    EXPECT_EQ(ModelTypeToName(QuorraModelType::Tfjs), "tfjs");
}
