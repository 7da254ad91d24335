/*
 * Runs the photo model wrappers on small models whose results can be worked out by hand, and
 * checks the values, the timings, the log and the refusals. Pixels supplies the images: flat and
 * ramp as known input, blank as a target whose filling shows whether anything was written. Each
 * test builds its wrappers from a model file and a matching description, through memory_metadata
 * and program_request. Refusals go through expect_failure, which tells a failed precondition from
 * a failed postcondition. The log checks read the statements that the fixture has collected since
 * the test began.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/models/tests/ConditionFailure.h"
#include "libs/ml/models/tests/ModelTestSupport.h"
#include "libs/ml/models/wrappers/IlluminationEstimationModel.h"
#include "libs/ml/models/wrappers/LumivaneModel.h"
#include "libs/ml/models/wrappers/PerspectiveFieldsModel.h"
#include "libs/ml/models/wrappers/PhotoClassifierModel.h"

using namespace ml_engine;
using namespace ml_engine::test;
using OrvelQuorra::DataType;
using OrvelQuorra::TensorShape;

namespace {

// The fixed-function models of ml_packages read and write images of 64 x 64 pixels.
constexpr std::size_t kSize = 64;
// Channels come before the two sides here, whereas Pixels keeps the channels of one pixel next to
// each other.
const TensorShape kImageShape{1, 3, kSize, kSize};

/// Three-channel float pixels, chunky.
struct Pixels {
    // Holds kSize * kSize * channels floats, the size that view and target announce.
    std::vector<float> values;
    std::size_t channels = 3;

    ImageAccessor view() const {
        return {.width = kSize, .height = kSize, .channel_count = channels, .channel_depth = 32, .float_data = values};
    }
    // A wrapper writes through this accessor into `values`, which the tests read afterwards. The
    // Pixels object must therefore outlive the run, and its vector must not be resized meanwhile.
    ImageAccessorWritable target() {
        return {.width = kSize, .height = kSize, .channel_count = channels, .channel_depth = 32, .float_data = values};
    }
};

/// Every pixel the same colour.
Pixels flat(float red, float green, float blue) {
    Pixels pixels;
    for (std::size_t i = 0; i < kSize * kSize; ++i)
        pixels.values.insert(pixels.values.end(), {red, green, blue});
    return pixels;
}

/// A different value in each channel of each pixel, in 0 to 1.
Pixels ramp() {
    Pixels pixels;
    // The values repeat after 97 steps: i 96 gives 1 and i 97 gives 0 again. As 97 does not divide
    // the 192 values of a row, the pattern shifts from row to row, by two steps, and a mixed-up
    // row or channel changes the result.
    for (std::size_t i = 0; i < kSize * kSize * 3; ++i)
        pixels.values.push_back(float(i % 97) / 96);
    return pixels;
}

// The models' results in these tests stay between -1 and 2.25, so a -7 that is still there was not
// written. With 1 or 4 channels it serves as an image that the wrappers refuse.
Pixels blank(std::size_t channels = 3) {
    Pixels pixels;
    pixels.channels = channels;
    pixels.values.assign(kSize * kSize * channels, -7);
    return pixels;
}

OrvelQuorra::ModelFeatureDescriptor image_feature(const std::string& name = "image") {
    return tensor_feature(name, kImageShape, DataType::Float);
}

// One value in two dimensions, the shape of each output in the perspective model's description.
OrvelQuorra::ModelFeatureDescriptor scalar(const std::string& name, DataType type = DataType::Float) {
    return tensor_feature(name, TensorShape{1, 1}, type);
}

/// That the call fails the condition of `kind` ('P' before, 'Q' after) whose message or condition text is `text`.
void expect_failure(char kind, const std::function<void()>& run, const std::string& text) {
    const ml_engine::testing::ConditionFailure failed = ml_engine::testing::failure(run);
    EXPECT_EQ(failed.kind, kind) << failed.text;
    // Some conditions carry a message and others just their own source text, so a match with
    // either is enough. For the latter, rewording a condition in the wrapper breaks the test.
    EXPECT_TRUE(failed.text == text || failed.condition == text) << failed.text << " / " << failed.condition;
}
void expect_precondition(const std::function<void()>& run, const std::string& text) {
    expect_failure('P', run, text);
}
void expect_postcondition(const std::function<void()>& run, const std::string& text) {
    expect_failure('Q', run, text);
}

// The fixture creates the engine context before the test body and resets it after. Wrappers are
// locals of the body, so they are gone before the context is.
class PhotoModels : public EngineTest {};

} // namespace

TEST_F(PhotoModels, TheClassifierGivesTheFirstOfItsTwoScoresAndRefusesOtherOutputs) {
    // Shape and type describe the output as the file declares it, so each variant below names its
    // own file along with them.
    const auto classifier = [](const std::string& file, TensorShape shape, DataType type = DataType::Float) {
        return PhotoClassifierModel(program_request(
            memory_metadata(package_file(file), {image_feature()}, {tensor_feature("output", shape, type)})));
    };
    const Pixels pixels = ramp();
    // Adds up in double, as the rounding errors of 12288 additions in float could exceed the
    // tolerance of 1e-6 below.
    double sum = 0;
    for (const float value : pixels.values)
        sum += value;
    const float mean = float(sum / double(pixels.values.size()));

    const PhotoClassifierModel model = classifier("photo_classifier.onnx", {1, 2});
    // The model's first score is the mean over all channels and pixels, which the flat colour
    // below shows by hand: 0.25, 0.5 and 0.75 give 0.5.
    EXPECT_NEAR(model.predict(pixels.view()), mean, 1e-6f);
    EXPECT_NEAR(model.predict_async(pixels.view()).get(), mean, 1e-6f);
    EXPECT_NEAR(model.predict(flat(0.25f, 0.5f, 0.75f).view()), 0.5f, 1e-6f);
    // Two dimensions of two elements in either order.
    EXPECT_NEAR(classifier("photo_classifier_2x1.onnx", {2, 1}).predict(pixels.view()), mean, 1e-6f);

    // size() counts elements in this condition: {1, 3} also has two dimensions, yet it is refused
    // for its three elements.
    expect_postcondition([&] { classifier("photo_classifier_1x3.onnx", {1, 3}).predict(pixels.view()); },
                         "ML_CONDITION(output_shape.size() == 2)");
    expect_postcondition(
        [&] { classifier("photo_classifier_double.onnx", {1, 2}, DataType::Double).predict(pixels.view()); },
        "ML_CONDITION(output_tensor->dataType() == OrvelQuorra::DataType::Float)");

    const Pixels four = blank(4);
    expect_precondition([&] { model.predict(four.view()); }, "Image channel count for this model is expected to be 3");
    // The call itself must not throw. The failure travels in the future and comes out at get(),
    // where it is the same as that of the synchronous call.
    auto pending = model.predict_async(four.view());
    expect_precondition([&] { pending.get(); }, "Image channel count for this model is expected to be 3");
    // Still usable.
    EXPECT_NEAR(model.predict(pixels.view()), mean, 1e-6f);
}

TEST_F(PhotoModels, IlluminationWritesTheModelsImageAndTimesItsStages) {
    const IlluminationEstimationModel model(program_request(
        memory_metadata(package_file("illumination.onnx"), {image_feature()}, {image_feature("output")})));
    const Pixels source = ramp();
    Pixels target = blank();
    const MLTiming timing = model.run(target.target(), source.view());
    // The model computes 1 - x for each value. The comparison is exact, and ASSERT stops at the
    // first difference instead of reporting up to 12288 of them.
    for (std::size_t i = 0; i < source.values.size(); ++i)
        ASSERT_EQ(target.values[i], 1 - source.values[i]) << i;
    // This wrapper reports exactly zero for preprocessing, while inference must take measurable
    // time and postprocessing may be too short to measure.
    EXPECT_EQ(timing.preprocessing_ms, 0);
    EXPECT_GT(timing.inference_ms, 0);
    EXPECT_GE(timing.postprocessing_ms, 0);
    EXPECT_FALSE(timing.cancelled);

    // An output of free size comes back with the size it has, which is not the one declared: the target stays as it
    // was.
    const IlluminationEstimationModel free_size(program_request(
        memory_metadata(package_file("illumination_free_size.onnx"), {image_feature()},
                        {OrvelQuorra::ModelFeatureDescriptor{
                            OrvelQuorra::QuorraFeatureType::Tensor, true, "output", "",
                            OrvelQuorra::TensorDescriptor("", {1, 3, -1, -1}, true, DataType::Float)}})));
    Pixels untouched = blank();
    // A postcondition, as the size is known only once the model has run. The check has to come
    // before the copy into the target, or the comparison below would find changed pixels.
    expect_postcondition([&] { free_size.run(untouched.target(), source.view()); },
                         "ML_CONDITION(actual_output_image_shape == expected_output_image_shape)");
    EXPECT_EQ(untouched.values, blank().values);
}

TEST_F(PhotoModels, LightingFillsItsParametersAndWritesBothImages) {
    const LumivaneModel model(program_request(
        memory_metadata(package_file("lumivane.onnx"),
                        {tensor_feature("parameters", TensorShape{1, 512}, DataType::Float), image_feature()},
                        {image_feature("lit"), image_feature("shade")})));
    // Fewer parameters than the 512 of the input are accepted. The first three steer the result,
    // and the 9 in the others would show if the model read a wrong position.
    std::vector<float> parameters(300, 9);
    parameters[0] = 2;
    parameters[1] = 0.25f;
    parameters[2] = -1;
    const Pixels source = ramp();
    Pixels lit = blank(), shade = blank();
    std::vector<ImageAccessor> inputs{source.view()};
    // Targets stand in the order of the declared outputs, "lit" first and "shade" second.
    std::vector<ImageAccessorWritable> targets{lit.target(), shade.target()};
    const MLTiming timing = model.run(targets, parameters, inputs);
    for (std::size_t i = 0; i < source.values.size(); ++i) {
        // Parameters 0 and 1 scale and shift the first image, parameter 2 scales the second: a
        // source value of 0.5 gives 0.5 * 2 + 0.25 = 1.25 and -0.5.
        ASSERT_EQ(lit.values[i], source.values[i] * 2 + 0.25f) << i;
        ASSERT_EQ(shade.values[i], -source.values[i]) << i;
    }
    EXPECT_EQ(timing.preprocessing_ms, 0);
    EXPECT_GT(timing.inference_ms, 0);
    EXPECT_GE(timing.postprocessing_ms, 0);

    // Refused, each before a target is written: more parameters than the input holds, another number of images,
    // another number of targets.
    Pixels first = blank(), second = blank();
    std::vector<ImageAccessorWritable> fresh{first.target(), second.target()};
    // One more than fits, the smallest number that must be refused.
    std::vector<float> too_many(513, 1);
    expect_precondition([&] { model.run(fresh, too_many, inputs); }, "At most 512 parameters fit the model's input");
    // Two images and the parameters would make three inputs, but the model has two.
    std::vector<ImageAccessor> two{source.view(), source.view()};
    expect_postcondition([&] { model.run(fresh, parameters, two); },
                         "ML_CONDITION(quorra_core().get_num_inputs() == i_input_images.size() + 1)");
    // One target for a model with two outputs. The target is a valid image, so the refusal is
    // about the count alone.
    std::vector<ImageAccessorWritable> one{first.target()};
    expect_postcondition([&] { model.run(one, parameters, inputs); },
                         "ML_CONDITION(quorra_core().get_num_outputs() == o_output_images.size())");
    EXPECT_EQ(first.values, blank().values);
    EXPECT_EQ(second.values, blank().values);
    // A parameter input of another size is refused before it is filled.
    const LumivaneModel narrow(program_request(
        memory_metadata(package_file("lumivane_256.onnx"),
                        {tensor_feature("parameters", TensorShape{1, 256}, DataType::Float), image_feature()},
                        {image_feature("lit"), image_feature("shade")})));
    // Ten parameters would fit into 256 as well. What is refused is the size of the input itself,
    // 1024 bytes where 2048 are expected.
    const std::vector<float> few(10, 1);
    expect_precondition([&] { narrow.run(fresh, few, inputs); },
                        "ML_CONDITION(input_tensor_memory == 512 * sizeof(float))");
    EXPECT_EQ(first.values, blank().values);
    // Exactly 512 fit.
    std::vector<float> all(512, 0);
    // Scale 1 and shift 0 make the first output equal to the source, so the comparison below can
    // be exact. The run also shows that the refusals left the model usable.
    all[0] = 1;
    EXPECT_NO_THROW(model.run(fresh, all, inputs));
    EXPECT_EQ(first.values, source.values);
}

namespace {

// The first three are the angles that the wrapper turns into camera parameters. The test finds a
// value of others in the log, or a note that the output is ignored.
const char* const kPerspectiveOutputs[] = {"pitch",         "roll",    "vfov",     "gravity_similarity",
                                           "gravity_error", "gravity", "latitude", "gravity_from_param"};

// Describes the model with its eight outputs. `pitch` renames that one output, and `type` applies
// to the three angles while the other five stay Float, so a refused type is down to an angle.
PerspectiveFieldsModel perspective(const std::string& file, const std::string& pitch = "pitch",
                                   DataType type = DataType::Float) {
    std::vector<OrvelQuorra::ModelFeatureDescriptor> outputs;
    for (const char* name : kPerspectiveOutputs) {
        const bool angle = std::string(name) == "pitch" || std::string(name) == "roll" || std::string(name) == "vfov";
        outputs.push_back(scalar(std::string(name) == "pitch" ? pitch : name, angle ? type : DataType::Float));
    }
    return PerspectiveFieldsModel(
        program_request(memory_metadata(package_file(file),
                                        {image_feature(), tensor_feature("height", TensorShape{1}, DataType::Float),
                                         tensor_feature("width", TensorShape{1}, DataType::Float)},
                                        outputs)));
}

/// The wrapper's conversion of a vertical field of view, in single precision.
float horizontal(float vfov_degrees, float width, float height) {
    // The factor is pi / 180, and the tangent is taken of half the angle. For 60 degrees at 1920 x
    // 1080: tan(30 degrees) = 0.57735, times 1.77778 is 1.0264, whose arctangent 0.79843 doubles
    // to 1.59685.
    return 2 * std::atan((width / height) * std::tan(vfov_degrees * 0.017453292f * 0.5f));
}

} // namespace

TEST_F(PhotoModels, CameraAnglesComeFromTheNamedOutputsAndTheFieldOfViewIsClamped) {
    const PerspectiveFieldsModel model = perspective("perspective_fields.onnx");
    // Three different values, none of them expected from the model here, so that a default in the
    // result can be told from a computed angle and from another field's default.
    const CameraParameters defaults{.horizontal_fov = 1, .pitch = 2, .roll = 3};
    // Mean red 0.5 and green 0.5 give level angles; blue 0.5 a vertical field of view of 60 degrees.
    const Pixels level = flat(0.5f, 0.5f, 0.5f);
    const auto [camera, timing] = model.run(level.view(), 1920, 1080, defaults);
    // Checked against a fixed number as well as the formula, since the helper mirrors the wrapper
    // and an error common to both would go unnoticed.
    EXPECT_NEAR(camera.horizontal_fov, 1.5968513f, 2e-6f);
    EXPECT_NEAR(camera.horizontal_fov, horizontal(60, 1920, 1080), 2e-6f);
    EXPECT_NEAR(camera.pitch, 0, 1e-6f);
    EXPECT_NEAR(camera.roll, 0, 1e-6f);
    EXPECT_GE(timing.preprocessing_ms, 0);
    EXPECT_GE(timing.inference_ms, 0);
    EXPECT_GE(timing.postprocessing_ms, 0);
    // logged compares beginnings, so the newline matters: without it, "vfov_degrees 60" would also
    // accept 60.5 or 600.
    EXPECT_TRUE(logged("V:vfov_degrees 60\n"));
    EXPECT_TRUE(logged("V:error 0.75\n"));
    EXPECT_TRUE(logged("V:error 2.5\n"));
    EXPECT_TRUE(logged("V:Ignoring output feature latitude\n"));
    // Must stay ahead of the clamped runs below. The kept statements are not cleared between runs,
    // so any later warning would make this fail.
    EXPECT_FALSE(logged("W:"));

    // Pitch 90 degrees and roll 2.5; too wide and too narrow a view are clamped with a warning.
    const auto [steep, unused] = model.run(flat(1, 0.75f, 0.5f).view(), 1920, 1080, defaults);
    // The model answers in degrees and the wrapper returns radians: 90 degrees become 1.5707964.
    EXPECT_NEAR(steep.pitch, 1.5707964f, 1e-6f);
    EXPECT_NEAR(steep.roll, 2.5f * 0.017453292f, 1e-6f);
    // The aspect ratio of 8 widens 60 degrees to 2 * atan(8 * 0.57735), about 155.567 degrees. The
    // limit of 140 degrees is 2.443461 radians, compared exactly because the limit itself is
    // returned.
    const auto [wide, timed] = model.run(level.view(), 8000, 1000, defaults);
    EXPECT_EQ(wide.horizontal_fov, 2.443461f);
    EXPECT_TRUE(logged("W:Horizontal FOV 155.567 degrees is out of expected range, clamping it to 140 degrees."));
    // Width and height are equal, so the horizontal angle equals the vertical one of 3.75 degrees
    // and is raised to 10 degrees, 0.17453292 radians.
    const auto [narrow, later] = model.run(flat(0.5f, 0.5f, 0.03125f).view(), 1000, 1000, defaults);
    EXPECT_EQ(narrow.horizontal_fov, 0.17453292f);
    EXPECT_TRUE(logged("W:Horizontal FOV 3.75 degrees is out of expected range, clamping it to 10 degrees."));

    // A pitch that is not finite keeps the default.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto [kept, time] = model.run(flat(nan, 0.5f, 0.5f).view(), 1920, 1080, defaults);
    EXPECT_EQ(kept.pitch, defaults.pitch);
    EXPECT_TRUE(logged("W:Pitch is not finite, keeping the default value."));
    // The mean that is no number reaches every angle, so the other two keep theirs as well.
    EXPECT_EQ(kept.roll, defaults.roll);
    // The default is already a horizontal angle in radians and comes back unchanged, without the
    // conversion by aspect ratio.
    EXPECT_EQ(kept.horizontal_fov, defaults.horizontal_fov);
    EXPECT_TRUE(logged("W:Roll is not finite, keeping the default value."));
    EXPECT_TRUE(logged("W:Vertical FOV is not finite, keeping the default value for Horizontal FOV."));

    // The ratio of 4 gives about 133 degrees, wide but below the limit of 140, so the unclamped
    // formula applies to the asynchronous run too.
    auto pending = model.run_async(level.view(), 4000, 1000, defaults);
    EXPECT_NEAR(pending.get().first.horizontal_fov, horizontal(60, 4000, 1000), 2e-6f);
}

TEST_F(PhotoModels, CameraAnglesRefuseBadSizesImagesNamesAndTypes) {
    const PerspectiveFieldsModel model = perspective("perspective_fields.onnx");
    const Pixels level = flat(0.5f, 0.5f, 0.5f), grey = blank(1);
    const CameraParameters defaults{};
    // Both sizes are zero, but the width is checked first and gives the message. The next line has
    // a valid width, so that the height is reached.
    expect_precondition([&] { model.run(level.view(), 0, 0, defaults); }, "Width must be > 0");
    expect_precondition([&] { model.run(level.view(), 10, 0, defaults); }, "Height must be > 0");
    expect_precondition([&] { model.run(grey.view(), 10, 10, defaults); },
                        "Image channel count for this model is expected to be 3");
    // Beyond what a float holds exactly.
    expect_precondition([&] { model.run(level.view(), 16777217, 10, defaults); }, "safe_cast failure");

    // Caught by hand, as this is a std::runtime_error with an exact text and not a failed
    // condition. Were nothing thrown, ADD_FAILURE would record it. Outputs are matched by name
    // with regard to case, so "Pitch" is not "pitch".
    try {
        perspective("perspective_fields_capital.onnx", "Pitch").run(level.view(), 1920, 1080, defaults);
        ADD_FAILURE() << "an output named Pitch was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unknown output feature Pitch");
    }
    // Values are read as what they are: an angle of another type is refused.
    expect_postcondition(
        [&] {
            // The description declares the three angles as Int32 in line with the file, so the
            // wrapper's own check of the type is what refuses them, after the model has run.
            perspective("perspective_fields_int32.onnx", "pitch", DataType::Int32)
                .run(level.view(), 1920, 1080, defaults);
        },
        "The model's outputs are expected to be Float");
    // The same model, after four refused calls, still accepts a valid one.
    EXPECT_NO_THROW(model.run(level.view(), 1920, 1080, defaults));
}
