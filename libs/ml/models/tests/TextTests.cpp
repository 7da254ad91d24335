/*
 * Pins the texts built for logs and errors, from device, status and model descriptions to
 * exception messages, along with the merging of decryption keys and the checks made when a model
 * request is constructed. Expected strings are complete, line breaks and trailing separators
 * included, so a change in formatting shows up here. The exception text embeds the model
 * description and the status text, which means a change to either of those breaks its test as
 * well. Objects are filled in by hand and no model is loaded.
 */
#include <gtest/gtest.h>

#include "libs/ml/core/Status.h"
#include "libs/ml/models/Conditions.h"
#include "libs/ml/models/DecryptionKeys.h"
#include "libs/ml/models/Diagnostics.h"
#include "libs/ml/models/MLException.h"
#include "libs/ml/models/tests/ModelTestSupport.h"
#include "libs/ml/support/MLCondition.h"

using namespace ml_engine;
using namespace ml_engine::test;
using OrvelQuorra::DeviceType;
using OrvelQuorra::QuorraModelType;

TEST(DiagnosticsTexts, DeviceTypesAndListsAreNamed) {
    // The values are raw numbers cast to the enum, so the first number past the named ones and the
    // largest 64-bit value can be tried. Both give a readable name instead of a failure.
    const struct {
        uint64_t value;
        const char* name;
    } cases[] = {{0, "CPU"}, {1, "GPU"}, {2, "DSP"}, {3, "NN"}, {4, "Unknown"}, {~uint64_t{0}, "Unknown"}};
    for (const auto& [value, name] : cases)
        EXPECT_EQ(device_type_to_string(DeviceType(value)), name) << value;
    // A separator follows each entry, the last one included; an empty list is just the braces.
    EXPECT_EQ(device_list_to_string({DeviceType::CPU, DeviceType::GPU}), "{CPU, GPU, }");
    EXPECT_EQ(device_list_to_string({}), "{}");
}

TEST(DiagnosticsTexts, StatusCodesHaveTheirTextsAndUnknownOnesSaySo) {
    EXPECT_EQ(quorra_status_to_string(OrvelQuorra::OK), "Code 1:OK");
    EXPECT_EQ(quorra_status_to_string(OrvelQuorra::MODELMETADATA_FAILURE),
              "Code 12:MODELMETADATA_FAILURE (ML Target not found)");
    EXPECT_EQ(quorra_status_to_string(OrvelQuorra::STATUS_CODE(3)),
              "QUORRA STATUS UNKNOWN (Status Code is 3, please update  status_code_lut() with description.)");
    EXPECT_EQ(quorra_status_to_string(OrvelQuorra::STATUS_CODE(-1)),
              "QUORRA STATUS UNKNOWN (Status Code is -1, please update  status_code_lut() with description.)");
    // Cuts out what stands between the colon and the " (": "Code 12:MODELMETADATA_FAILURE (ML
    // Target not found)" has them at 7 and 29, so 21 characters are taken from position 8. A text
    // without " (" is taken to its end, because substr limits an oversized count.
    const auto name = [](const std::string& text) {
        return text.substr(text.find(':') + 1, text.find(" (") - text.find(':') - 1);
    };
    // The codes of each pair share a name and differ in the explanation after it. Both texts are
    // compared from the colon on, since the code numbers before it would make them differ anyway.
    for (const auto [a, b] : {std::pair{4, 5}, std::pair{22, 23}}) {
        const std::string first = quorra_status_to_string(OrvelQuorra::STATUS_CODE(a));
        const std::string second = quorra_status_to_string(OrvelQuorra::STATUS_CODE(b));
        EXPECT_NE(first.substr(first.find(':')), second.substr(second.find(':')));
        EXPECT_EQ(name(first), name(second));
    }
    // Every code of the SDK but 3 has a text of its own.
    for (int code = 1; code <= 29; ++code) {
        if (code != 3)
            EXPECT_TRUE(quorra_status_to_string(OrvelQuorra::STATUS_CODE(code)).starts_with("Code ")) << code;
    }
}

TEST(DiagnosticsTexts, ModelDescriptionNamesTheFileOrTheFolder) {
    QuorraSingleFileModelInfo info;
    EXPECT_EQ(info.device_name, "DEVICE_NAME_NOT_ACQUIRED_YET");
    EXPECT_EQ(info.device_type_name, "DEVICE_TYPE_NOT_ACQUIRED_YET");
    info.model_name = "digits";
    info.model_type = QuorraModelType::WinML;
    info.device_name = "CPU Device";
    info.device_type_name = "CPU";
    EXPECT_EQ(model_info_to_string(info),
              "\nmodel_name: `digits`\nmodel_type `WinML`\ndevice: `CPU Device` of type CPU\n");
    // A root path alone gets a line of its own. Once a file path is set too, as below, the two are
    // joined into one disk file line that replaces the root path line.
    info.root_path = "/packages/mnist";
    EXPECT_EQ(model_info_to_string(info),
              "\nmodel_name: `digits`\nmodel_type `WinML`\nroot path: `/packages/mnist`\n"
              "device: `CPU Device` of type CPU\n");
    info.model_file_path = "model.onnx";
    EXPECT_EQ(model_info_to_string(info),
              "\nmodel_name: `digits`\nmodel_type `WinML`\ndisk file: `/packages/mnist/model.onnx`\n"
              "device: `CPU Device` of type CPU\n");
    // 0x41 is the letter A, so key bytes copied into the description as characters would show up
    // as a run of A.
    info.decryption_key.fill(0x41);
    info.has_decryption_key = true;
    EXPECT_EQ(model_info_to_string(info).find("AAAA"), std::string::npos);
}

TEST(DiagnosticsTexts, FileNamesAreSanitisedBackEndAndDeviceNames) {
    QuorraSingleFileModelInfo info;
    info.model_type = QuorraModelType::WinML;
    // Letters become lower case, and a run of other characters becomes a single underscore: the
    // colon and space in "GPU: Adapter X" give one, and so do the two bytes of the umlaut. A
    // trailing run is kept as a trailing underscore. The literal is split after \xa4 because the
    // following f would otherwise be read as another hex digit.
    const struct {
        const char* device;
        const char* file;
    } cases[] = {
        {"CPU Device", "winml_cpu_device"},
        {"GPU: Adapter X", "winml_gpu_adapter_x"},
        {"Radeon (TM) Pro!", "winml_radeon_tm_pro_"},
        {"Gr\xc3\xa4"
         "fik",
         "winml_gr_fik"},
    };
    for (const auto& [device, file] : cases) {
        info.device_name = device;
        EXPECT_EQ(model_info_to_ascii_file_name(info), file) << device;
    }
    info.device_name = "GPU: Adapter X";
    // These are the two parts that the file name joins with an underscore, kept separate.
    const std::pair<std::string, std::string> names{"winml", "gpu_adapter_x"};
    EXPECT_EQ(extract_sanitized_backend_names(info), names);
}

TEST(DiagnosticsTexts, TextEndsAtItsFirstZeroByteAndKeepsEverythingElse) {
    // The length is passed because construction from a plain literal would already stop at the
    // zero byte. Bytes above 127 come through unchanged, in spite of the function's name.
    EXPECT_EQ(utf8_to_ascii(std::string("abc\0def", 7)), "abc");
    EXPECT_EQ(utf8_to_ascii("Gr\xc3\xa4"
                            "fik"),
              "Gr\xc3\xa4"
              "fik");
}

TEST(DiagnosticsTexts, DevicesAreNumberedAcrossBackEnds) {
    // Numbering carries on from one back-end to the next, so the first OnnxRuntime device is #2.
    // The id printed is the last argument of `device`; 18446744073709551615 is 2^64 - 1, which
    // shows that ids are printed as unsigned 64-bit numbers.
    const OrvelQuorra::DevicePtrsMap devices = {
        {QuorraModelType::WinML, {device("CPU Device", DeviceType::CPU, 0, 7), device("GPU A", DeviceType::GPU, 0, 8)}},
        {QuorraModelType::OnnxRuntime,
         {device("CPU", DeviceType::CPU, 0, 9), device("NPU", DeviceType::NN, 0, 18446744073709551615ull)}},
    };
    EXPECT_EQ(device_map_to_string(devices),
              "===== DETECTED DEVICES LIST =====\n"
              "ML Backend `WinML`:\n"
              "\t - Device #0 `CPU Device`, device type: CPU, device id = 7\n"
              "\t - Device #1 `GPU A`, device type: GPU, device id = 8\n"
              "---------------------------------\n"
              "ML Backend `OnnxRuntime`:\n"
              "\t - Device #2 `CPU`, device type: CPU, device id = 9\n"
              "\t - Device #3 `NPU`, device type: NN, device id = 18446744073709551615\n"
              "---------------------------------\n"
              "=== DETECTED DEVICES LIST END ===\n");
    // Without a started runtime there is no back-end to list.
    EXPECT_EQ(list_detected_ml_devices(), "===== DETECTED DEVICES LIST =====\n=== DETECTED DEVICES LIST END ===\n");
}

TEST(MLExceptionText, HoldsTheRuleMessageDescriptionAndStatus) {
    const std::string rule(46, '-');
    // Without a model description and a status, their sections are left out altogether and only
    // the message stands between the two rules.
    const MLException bare("Failed to load model", std::nullopt, std::nullopt);
    EXPECT_EQ(std::string(bare.what()), rule + "\nERROR: Failed to load model\n" + rule + "\n");

    QuorraSingleFileModelInfo info;
    info.model_name = "digits";
    info.model_type = QuorraModelType::WinML;
    // The nine characters include a zero byte, so the description is printed as `no` and the part
    // behind the zero is dropped.
    const MLException full("Failed to load model", info,
                           OrvelQuorra::QuorraStatus(OrvelQuorra::MODELMETADATA_FAILURE, std::string("no\0target", 9)));
    EXPECT_EQ(std::string(full.what()),
              rule +
                  "\nERROR: Failed to load model\nERROR: Model info \nmodel_name: `digits`\nmodel_type `WinML`\n"
                  "device: `DEVICE_NAME_NOT_ACQUIRED_YET` of type DEVICE_TYPE_NOT_ACQUIRED_YET\n\n"
                  "ERROR: Quorra status : Code 12:MODELMETADATA_FAILURE (ML Target not found)\n"
                  "ERROR: Quorra status description: `no`\n" +
                  rule + "\n");
    // Exceptions may be copied while they are thrown and caught, so a copy must carry the full
    // text and the status. Logging the copy is only required not to throw.
    const MLException copy = full;
    EXPECT_STREQ(copy.what(), full.what());
    EXPECT_EQ(copy.status()->getCode(), OrvelQuorra::MODELMETADATA_FAILURE);
    log_exception_to_error_console(copy);
}

TEST(ConditionFailures, ReportTheMessageOrTheCheckWithItsPlace) {
    try {
        // With an empty message the text is built from the condition, the file name without its
        // folders and the line. A message given by the caller, as in the second half, replaces all
        // of that.
        throw_precondition_violated("ML_CONDITION(x > 0)", "/src/libs/ml/Widget.cpp", 12, "");
    } catch (const nerisupport::PreconditionViolated& failure) {
        EXPECT_STREQ(failure.what(), "Precondition \"ML_CONDITION(x > 0)\" failure, file: \"Widget.cpp\" line: 12");
    }
    try {
        throw_postcondition_violated("ML_CONDITION(x > 0)", "Widget.cpp", 12, "x must be positive");
    } catch (const nerisupport::PostconditionViolated& failure) {
        EXPECT_STREQ(failure.what(), "x must be positive");
    }
}

TEST(DecryptionKeySets, ShareOneKeyBetweenTheTwoBackEnds) {
    const DecryptionKey a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Differs from `a` in the last byte alone, so a comparison that stopped short of the full 16
    // bytes would take the two keys for equal.
    DecryptionKey b = a;
    b[15] = 17;
    const DecryptionKey other{};
    EXPECT_TRUE(sync_winml_onnx_keys({}).empty());

    // The CoreML entry belongs to neither of the two synced back-ends and must come through
    // unchanged. Syncing adds the missing WinML entry, which makes three, and leaves the input map
    // at two.
    const DecryptionKeys onnx_only{{QuorraModelType::OnnxRuntime, a}, {QuorraModelType::CoreML, other}};
    const DecryptionKeys synced = sync_winml_onnx_keys(onnx_only);
    EXPECT_EQ(synced.size(), 3u);
    EXPECT_EQ(synced.at(QuorraModelType::WinML), a);
    EXPECT_EQ(synced.at(QuorraModelType::CoreML), other);
    EXPECT_EQ(onnx_only.size(), 2u);
    // The special case equals the general function given both back-ends; they are listed here with
    // the one lacking a key first.
    EXPECT_EQ(sync_keys({{QuorraModelType::WinML, a}}, {QuorraModelType::OnnxRuntime, QuorraModelType::WinML}),
              sync_winml_onnx_keys({{QuorraModelType::WinML, a}}));

    const DecryptionKeys equal{{QuorraModelType::WinML, a}, {QuorraModelType::OnnxRuntime, a}};
    DecryptionKeys copy = sync_winml_onnx_keys(equal);
    EXPECT_EQ(copy, equal);
    copy[QuorraModelType::WinML] = other;
    EXPECT_EQ(equal.at(QuorraModelType::WinML), a);

    try {
        // Two different keys are refused, since picking either would silently discard the other.
        sync_winml_onnx_keys({{QuorraModelType::WinML, a}, {QuorraModelType::OnnxRuntime, b}});
        ADD_FAILURE() << "different keys were merged";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(
            error.what(),
            "Error syncing the keys in the decryption set: both keys exist in the input and they are different");
    }
}

TEST(ModelRequests, FromMemoryNeedMetadataAndADevicePriority) {
    const auto metadata = std::make_shared<OrvelQuorra::ModelMetadata>();
    const QuorraModelSpec spec(metadata, {DeviceType::GPU, DeviceType::CPU}, {});
    EXPECT_TRUE(spec._model_root_path.empty());
    EXPECT_TRUE(spec._excluded_gpu_name_parts.empty() && spec._preferred_gpu_name_parts.empty() &&
                spec._preferred_gpu_luids.empty() && spec._preferred_gpu_uuids.empty());
    // The first row is wrong in both arguments and reports the metadata, so that is checked before
    // the priority list.
    const struct {
        std::shared_ptr<OrvelQuorra::ModelMetadata> metadata;
        std::vector<DeviceType> priority;
        const char* message;
    } cases[] = {
        {nullptr, {}, "Cannot have null meta data"},
        {metadata, {}, "Cannot have empty device type selection priority"},
    };
    for (const auto& [given, priority, message] : cases) {
        try {
            // The constructor itself throws, so no half-built request exists; the line after it
            // runs only if the arguments were accepted.
            QuorraModelSpec refused(given, priority, {});
            ADD_FAILURE() << message;
        } catch (const nerisupport::PreconditionViolated& failure) {
            EXPECT_STREQ(failure.what(), message);
        }
    }
}
