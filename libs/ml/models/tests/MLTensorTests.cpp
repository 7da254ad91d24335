/*
 * Checks how tensors are created from descriptors, viewed, and passed into and out of model
 * features. The factories return writable views: a fixed descriptor settles the shape by itself,
 * while one with -1 dimensions needs a concrete expected shape. Views and features share one
 * tensor, so bytes written through a view appear in the feature and in an output view made from
 * it. Much of the rest pins down exact failure texts and, where a call breaks two rules, which of
 * them is reported.
 */
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "libs/ml/core/Exception.h"
#include "libs/ml/models/adapters/MLTensor.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/models/tests/ConditionFailure.h"
#include "libs/ml/support/MLCondition.h"

using namespace ml_engine;
using OrvelQuorra::DataType;
using OrvelQuorra::TensorDescriptor;
using OrvelQuorra::TensorShape;

namespace {

using ml_engine::testing::failure;

TensorDescriptor descriptor(const TensorShape& shape, DataType type) {
    return {"input", shape, false, type};
}

OrvelQuorra::ModelFeatureDescriptor tensor_feature(const TensorShape& shape) {
    return {OrvelQuorra::QuorraFeatureType::Tensor, descriptor(shape, DataType::Float)};
}

// Looks at raw bytes, so it works for any element type, and a tensor of zero bytes counts as zero.
// A float of -0.0 would not, because its sign bit is set.
bool all_zero(const OrvelQuorra::ITensor& tensor) {
    const auto* bytes = tensor.buffer();
    for (int64_t i = 0; i < tensor.bytes(); ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The text expected when a fixed width of 256 meets an expected width of 128. Indices count from
// zero, so index 3 is the last dimension.
const std::string mismatch_at_3 =
    "_Declared_ shape [1, 3, 256, 256] is not a match with _Actual_ shape [1, 3, 256, "
    "128]\nFixed dimension value mismatch (index 3):\n_Declared_ fixed dimension value "
    "is 256\n_Actual_ dimension value is 128\n";

} // namespace

TEST(TensorFactory, FixedShapesAreZeroFilledAndExpectedShapesMustMatch) {
    const TensorDescriptor fixed = descriptor({1, 3, 256, 256}, DataType::Float);
    // With no expected shape, the fixed shape of the descriptor is used as it stands.
    const MLTensorWritable plain = create_2d_tensor(fixed, std::nullopt);
    EXPECT_EQ(plain.actual_shape(), TensorShape(1, 3, 256, 256));
    // 196,608 floats of 4 bytes make 786,432 bytes.
    EXPECT_EQ(plain.tensor().bytes(), 3 * 256 * 256 * 4);
    EXPECT_TRUE(all_zero(plain.tensor()));
    EXPECT_EQ(create_2d_tensor(fixed, TensorShape(1, 3, 256, 256)).actual_shape(), TensorShape(1, 3, 256, 256));
    EXPECT_EQ(failure([&] { create_2d_tensor(fixed, TensorShape(1, 3, 256, 128)); }).text, mismatch_at_3);

    for (const DataType type : {DataType::Float16, DataType::Int32}) {
        // Two dimensions are accepted as well as four, and the buffer follows the element size: 20
        // bytes for ten half-floats, 40 for ten int32 values.
        const MLTensorWritable other = create_fixed_shape_2d_tensor(descriptor({1, 10}, type));
        EXPECT_EQ(other.tensor().bytes(), 10 * static_cast<int64_t>(OrvelQuorra::SizeOfDataType(type)));
    }
    // A batch of two is no planar image.
    EXPECT_EQ(failure([] { create_fixed_shape_2d_tensor(descriptor({2, 5}, DataType::Float)); }).text,
              "NC case: Expected dimension #1 to be 1: only 1 batch mode is supported");
}

TEST(TensorFactory, VariableShapesTakeTheExpectedShape) {
    const TensorDescriptor variable = descriptor({1, 3, -1, -1}, DataType::Float);
    // The given shape fills in the two -1 dimensions, while its leading 1 and 3 have to agree with
    // the descriptor.
    const MLTensorWritable view = create_variable_shape_2d_tensor(variable, {1, 3, 480, 640});
    EXPECT_EQ(view.actual_shape(), TensorShape(1, 3, 480, 640));
    // 3 * 480 * 640 = 921,600 floats of 4 bytes, so memory is allocated for the given shape.
    EXPECT_EQ(view.tensor().bytes(), 3'686'400);
    EXPECT_EQ(view.tensor().shape(), TensorShape(1, 3, 480, 640));
    EXPECT_EQ(create_2d_tensor(variable, TensorShape(1, 3, 2, 5)).actual_shape(), TensorShape(1, 3, 2, 5));
    // `PlanarDimensions` lists width, height, channels, the reverse of the order in the shape.
    EXPECT_EQ(get_planar_tensor_dimensions(MLTensorReadable(view)), PlanarDimensions(640, 480, 3));
    EXPECT_EQ(get_planar_tensor_channel_count(MLTensorReadable(view)), 3u);

    // An actual shape has to be concrete. The -1 at index 2 is refused although the declared shape
    // leaves that dimension open.
    EXPECT_EQ(failure([&] { create_variable_shape_2d_tensor(variable, {1, 3, -1, 640}); }).text,
              "Invalid _Actual_ shape [1, 3, -1, 640]: a dimension cannot be variable, but value at index 2 is -1");
    // Four channels meet the fixed 3. The comparison covers the first 70 characters, so the
    // details after them may change without failing here.
    EXPECT_EQ(failure([&] { create_variable_shape_2d_tensor(variable, {1, 4, 480, 640}); }).text.substr(0, 70),
              "_Declared_ shape [1, 3, -1, -1] is not a match with _Actual_ shape [1,");
    // The number of dimensions has to agree too: a shape without the batch dimension is not read
    // as a batch of one.
    EXPECT_EQ(failure([&] { create_variable_shape_2d_tensor(variable, {3, 480, 640}); }).text,
              "Dimension size mismatch: \n_Declared_ shape [1, 3, -1, -1] has 4 dimensions\n_Actual_ shape [3, 480, "
              "640] has 3 dimensions\n");
}

TEST(TensorFactory, EachFactoryTestsShapeKindAndTypeInItsOwnOrder) {
    const TensorDescriptor variable = descriptor({1, 3, -1, -1}, DataType::Float);
    const TensorDescriptor fixed = descriptor({1, 3, 8, 8}, DataType::Float);
    // These two carry an unsupported type, one in a variable shape and one in a fixed shape, so a
    // call can break the type rule alone or together with the shape rule.
    const TensorDescriptor variable_doubles = descriptor({1, 3, -1, -1}, DataType::Double);
    const TensorDescriptor fixed_bytes = descriptor({1, 3, 8, 8}, DataType::UInt8);
    struct Case {
        std::function<void()> run;
        std::string text;
    };
    // With variable doubles, `create_2d_tensor` reports the type although the expected shape is
    // missing too, whereas `create_fixed_shape_2d_tensor` reports the variable shape although the
    // type is unsupported too. Reordering the checks inside either factory changes the text seen
    // here. The two entries for `create_variable_shape_2d_tensor` break one rule each.
    const Case cases[] = {
        {[&] { create_2d_tensor(variable, std::nullopt); }, "For variable tensors, expected shape must be provided"},
        {[&] { create_2d_tensor(variable_doubles, std::nullopt); },
         "create_2d_tensor: Only float, half-float & int32 tensors are currently supported"},
        {[&] { create_2d_tensor(fixed_bytes, std::nullopt); },
         "create_2d_tensor: Only float, half-float & int32 tensors are currently supported"},
        {[&] { create_fixed_shape_2d_tensor(variable_doubles); },
         "Tensor Descriptor has to describe fixed-shape tensor here"},
        {[&] { create_fixed_shape_2d_tensor(fixed_bytes); },
         "create_fixed_shape_2d_tensor: Only float, half-float & int32 tensors are currently supported"},
        {[&] { create_variable_shape_2d_tensor(fixed, {1, 3, 8, 8}); },
         "Tensor Descriptor has to describe variable-shape tensor here"},
        {[&] { create_variable_shape_2d_tensor(variable_doubles, {1, 3, 8, 8}); },
         "create_variable_shape_2d_tensor: Only float, half-float & int32 tensors are currently supported"},
    };
    for (const Case& c : cases) {
        const auto f = failure(c.run);
        EXPECT_EQ(f.kind, 'P') << c.text;
        EXPECT_EQ(f.text, c.text);
    }

    // A refused type records the type expression itself as the failed condition.
    const std::string type_expression =
        "i_tensor_descriptor.tensorType() == OrvelQuorra::DataType::Float || "
        "i_tensor_descriptor.tensorType() == OrvelQuorra::DataType::Float16 || "
        "i_tensor_descriptor.tensorType() == OrvelQuorra::DataType::Int32";
    const std::pair<std::function<void()>, std::string> type_checks[] = {
        {[&] { create_2d_tensor(fixed_bytes, std::nullopt); }, "create_2d_tensor"},
        {[&] { create_fixed_shape_2d_tensor(fixed_bytes); }, "create_fixed_shape_2d_tensor"},
        {[&] { create_variable_shape_2d_tensor(variable_doubles, {1, 3, 8, 8}); }, "create_variable_shape_2d_tensor"},
    };
    // The recorded condition takes in the message argument with its quotes, so the expected text
    // is put together around the name of each function.
    for (const auto& [run, function] : type_checks)
        EXPECT_EQ(failure(run).condition, "ML_CONDITION(" + type_expression + ", \"" + function +
                                              ": Only float, half-float & int32 tensors are currently supported\")");
}

TEST(TensorViews, ConstructionChecksShapeAndMemory) {
    const auto floats = std::make_shared<OrvelQuorra::Tensor>(DataType::Float, TensorShape(1, 3, 4, 5));
    // Without a shape argument a view takes the tensor's own shape. With one, as in the next
    // lines, the two have to match.
    EXPECT_EQ(MLTensorReadable(floats).actual_shape(), TensorShape(1, 3, 4, 5));
    EXPECT_EQ(MLTensorWritable(floats, TensorShape(1, 3, 4, 5)).actual_shape(), TensorShape(1, 3, 4, 5));
    EXPECT_EQ(failure([&] { MLTensorReadable(floats, TensorShape(1, 3, 4, 6)); }).text.substr(0, 71),
              "_Declared_ shape [1, 3, 4, 5] is not a match with _Actual_ shape [1, 3,");

    const auto doubles = std::make_shared<OrvelQuorra::Tensor>(DataType::Double, TensorShape(1, 3, 4, 5));
    // The type is refused when the view is built, not at first use, and the text gives it as a
    // number.
    EXPECT_EQ(failure([&] { MLTensorReadable{doubles}; }).text, "Unsupported data type 12");

    // A variable tensor before `allocateShape` needs its shape.
    const auto variable = std::make_shared<OrvelQuorra::VariableTensor>(DataType::Float, TensorShape(1, 3, -1, -1));
    // Before allocation the tensor's own shape still holds -1 entries, so a view without an
    // explicit shape fails on the first of them, at index 2.
    EXPECT_EQ(failure([&] { MLTensorWritable{variable}; }).text,
              "Invalid _Actual_ shape [1, 3, -1, -1]: a dimension cannot be variable, but value at index 2 is -1");
    // ASSERT stops the test here on failure, since the view below needs the allocated shape.
    ASSERT_TRUE(variable->allocateShape({1, 3, 2, 2}).ok());
    EXPECT_EQ(MLTensorWritable(variable).actual_shape(), TensorShape(1, 3, 2, 2));

    const auto null = failure([] { MLTensorReadable(nullptr); });
    EXPECT_EQ(null.kind, 'P');
    EXPECT_EQ(null.condition, "ML_CONDITION(_tensor != nullptr)");
    // The text is searched for the expression and not compared whole, so its other wording is left
    // open.
    EXPECT_NE(null.text.find("_tensor != nullptr"), std::string::npos) << null.text;
    EXPECT_EQ(failure([] { MLTensorWritable(nullptr); }).condition, "ML_CONDITION(_tensor != nullptr)");
}

TEST(TensorViews, FeaturesShareTheViewsTensor) {
    const MLTensorWritable input = create_fixed_shape_2d_tensor(descriptor({1, 3, 64, 64}, DataType::Float));
    // The descriptor of the feature may be looser than the tensor: its -1 height and width accept
    // 64 by 64.
    const auto feature = make_input_feature_from_tensor(input, tensor_feature({1, 3, -1, -1}));
    EXPECT_EQ(feature->asTensor().get(), &input.tensor());
    // Written after the feature was made, so a feature with a copy of its own would still read
    // zero in the next line.
    reinterpret_cast<float*>(input.tensor().buffer())[7] = 2.5f;
    EXPECT_EQ(reinterpret_cast<const float*>(feature->asTensor()->buffer())[7], 2.5f);
    EXPECT_EQ(input.writable_tensor_ptr().use_count(), 3); // the view, the feature and the copy asked for here

    // Height and width both differ, 64 against 32, but the text stops at the first mismatch, index
    // 2.
    EXPECT_EQ(failure([&] { make_input_feature_from_tensor(input, tensor_feature({1, 3, 32, 32})); }).text,
              "_Declared_ shape [1, 3, 32, 32] is not a match with _Actual_ shape [1, 3, 64, 64]\nFixed dimension "
              "value mismatch (index 2):\n_Declared_ fixed dimension value is 32\n_Actual_ dimension value is 64\n");
    const OrvelQuorra::ModelFeatureDescriptor image(OrvelQuorra::QuorraFeatureType::Image);
    EXPECT_EQ(failure([&] { make_input_feature_from_tensor(input, image); }).text,
              "Unsupported feature type image; only Tensors are currently supported for MaterialMaps / Images");
    EXPECT_EQ(input.actual_shape(), TensorShape(1, 3, 64, 64));

    // Back as an output: the same bytes through a readable view.
    const MLTensorReadable output = make_tensor_from_output_feature(feature, std::nullopt);
    EXPECT_EQ(&output.tensor(), &input.tensor());
    EXPECT_EQ(output.actual_shape(), TensorShape(1, 3, 64, 64));
    EXPECT_EQ(failure([&] { make_tensor_from_output_feature(feature, TensorShape(1, 3, 64, 32)); }).text.substr(0, 16),
              "_Declared_ shape");

    // A feature can exist around a null tensor, so a valid feature pointer does not yet mean that
    // there is a tensor to view. The two cases have separate texts.
    const auto empty = std::make_shared<OrvelQuorra::QuorraFeatureTensor>(tensor_feature({1, 4}), nullptr);
    EXPECT_EQ(failure([&] { make_tensor_from_output_feature(empty, std::nullopt); }).text,
              "Feature does not contain a tensor!");
    EXPECT_EQ(failure([] { make_tensor_from_output_feature(nullptr, std::nullopt); }).text,
              "Output feature cannot be null");
    const auto flag = std::make_shared<OrvelQuorra::QuorraFeatureBool>(
        OrvelQuorra::ModelFeatureDescriptor(OrvelQuorra::QuorraFeatureType::Bool), true);
    // A feature of the wrong type surfaces as the library's own `InvalidTypeException`, so this
    // expects the exception type and not a condition text.
    EXPECT_THROW(make_tensor_from_output_feature(flag, std::nullopt), OrvelQuorra::InvalidTypeException);
}
