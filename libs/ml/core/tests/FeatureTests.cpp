/*
 * Pins down how features report their kind, guard their typed accessors and hold their values. A
 * descriptor carries the kind and, for tensors and images, further details; a feature is built
 * from it, and the tests compare what the feature reports with what its class can hand out. Wrong
 * accesses run through `wrongKindText`, which turns the expected exception into its text, so that
 * whole messages are compared.
 */
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/Feature.h"

using namespace OrvelQuorra;

namespace {

// Only the expected exception is caught, and its status code is checked on the way; another type
// escapes and fails the test. The text returned when nothing was thrown matches no expected
// message, so a missing exception shows up in the comparison.
std::string wrongKindText(const std::function<void()>& access) {
    try {
        access();
    } catch (const InvalidTypeException& e) {
        EXPECT_EQ(e.getStatusCode(), INVALID_TYPE_FAILURE);
        return e.what();
    }
    return "no exception";
}

// The element type is float, four bytes each, on which the byte counts below rest.
ModelFeatureDescriptor tensorFeature(TensorShape shape) {
    return {QuorraFeatureType::Tensor, TensorDescriptor(shape, DataType::Float)};
}

} // namespace

TEST(FeatureNames, KindsAndPixelLayoutsHaveTheirTexts) {
    EXPECT_EQ(GetQuorraFeatureTypeName(QuorraFeatureType::Tensor), "tensor");
    for (const int unknown : {8, 9, -1}) {
        EXPECT_EQ(GetQuorraFeatureTypeName(static_cast<QuorraFeatureType>(unknown)), "unknown") << unknown;
    }
    // The index is the enum's number, so the order matters; 5 and 6 give the fallback text.
    const char* const pixels[] = {"one", "BGR", "RGB", "RGBA", "BGRA", "unknown", "unknown"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(GetQuorraPixelType(static_cast<QuorraPixelType>(i)), pixels[i]);
}

TEST(ModelFeatureDescriptor, DefaultsAndRequiredFlags) {
    const ModelFeatureDescriptor empty;
    EXPECT_EQ(empty.type(), QuorraFeatureType::Undefined);
    EXPECT_TRUE(empty.required());
    EXPECT_EQ(empty.name(), "");
    EXPECT_EQ(empty.imageDescriptor().GetHeight(), 0);
    EXPECT_EQ(empty.imageDescriptor().GetWidth(), 0);
    EXPECT_EQ(empty.imageDescriptor().GetPixelType(), QuorraPixelType::Undefined);
    EXPECT_EQ(empty.tensorDescriptor().tensorType(), DataType::Undefined);

    // A descriptor made from a kind alone is required, while one that also gets a tensor or image
    // descriptor is not.
    EXPECT_TRUE(ModelFeatureDescriptor(QuorraFeatureType::Int32).required());
    EXPECT_FALSE(tensorFeature({1, 4}).required());
    EXPECT_FALSE(
        ModelFeatureDescriptor(QuorraFeatureType::Image, ImageDescriptor(2, 3, QuorraPixelType::RGB)).required());
}

TEST(QuorraFeature, TypedAccessorsWriteThroughAndWrongOnesNameTheKind) {
    QuorraFeatureInt32 feature(ModelFeatureDescriptor(QuorraFeatureType::Int32), 7);
    EXPECT_EQ(feature.asInt32(), 7);
    feature.asInt32() = 11;
    // Reading through the const overload shows that the assignment reached the stored value and
    // not a copy.
    EXPECT_EQ(std::as_const(feature).asInt32(), 11);
    EXPECT_EQ(wrongKindText([&] { (void)feature.asDouble(); }),
              "Attempt to interpret a feature as double while the feature's type is int32");
    EXPECT_EQ(wrongKindText([&] { (void)std::as_const(feature).asDouble(); }),
              "Attempt to interpret a feature as double while the feature's type is int32");

    const QuorraFeatureString text(ModelFeatureDescriptor(QuorraFeatureType::String), "hello");
    EXPECT_EQ(text.asString(), "hello");
    EXPECT_EQ(wrongKindText([&] { (void)text.asUInt8(); }),
              "Attempt to interpret a feature as unit8 while the feature's type is string");

    QuorraFeatureTensor tensor(tensorFeature({1, 4}));
    EXPECT_EQ(wrongKindText([&] { (void)tensor.asImage(); }),
              "Attempt to interpret a feature as video frame while the feature's type is tensor");

    const struct {
        const char* asked;
        std::function<void(QuorraFeature&)> access;
    } accessors[] = {
        {"bool", [](QuorraFeature& f) { (void)f.asBool(); }},
        {"unit8", [](QuorraFeature& f) { (void)f.asUInt8(); }},
        {"int32", [](QuorraFeature& f) { (void)f.asInt32(); }},
        {"int64", [](QuorraFeature& f) { (void)f.asInt64(); }},
        {"double", [](QuorraFeature& f) { (void)f.asDouble(); }},
        {"string", [](QuorraFeature& f) { (void)f.asString(); }},
        {"tensor", [](QuorraFeature& f) { (void)f.asTensor(); }},
        {"video frame", [](QuorraFeature& f) { (void)f.asImage(); }},
    };
    // The plain base class has no value to give, so even `asDouble`, which agrees with the
    // descriptor, must throw.
    QuorraFeature base{ModelFeatureDescriptor(QuorraFeatureType::Double)};
    for (const auto& [asked, access] : accessors) {
        EXPECT_EQ(wrongKindText([&] { access(base); }),
                  std::string("Attempt to interpret a feature as ") + asked + " while the feature's type is double");
    }
}

TEST(QuorraFeature, KindComesFromTheDescriptorNotTheClass) {
    QuorraFeatureBool feature(tensorFeature({1}), true);
    EXPECT_TRUE(feature.asBool());
    EXPECT_EQ(feature.type(), QuorraFeatureType::Tensor);
    // The message names tensor twice: the descriptor sets the reported kind, but the class decides
    // which accessor works.
    EXPECT_EQ(wrongKindText([&] { (void)feature.asTensor(); }),
              "Attempt to interpret a feature as tensor while the feature's type is tensor");
    EXPECT_FALSE(feature.hasVariableShape());
}

TEST(QuorraFeatureTensor, DescriptorDecidesBetweenVariableAndZeroFilledTensor) {
    // A dimension of -1 is open, so the size is not known yet and the buffer is null.
    const QuorraFeatureTensor variable(tensorFeature({1, -1}));
    EXPECT_TRUE(variable.hasVariableShape());
    EXPECT_NE(dynamic_cast<const VariableTensor*>(variable.asTensor().get()), nullptr);
    EXPECT_EQ(variable.asTensor()->buffer(), nullptr);

    QuorraFeatureTensor fixed(tensorFeature({1, 4}));
    EXPECT_FALSE(fixed.hasVariableShape());
    ASSERT_NE(dynamic_cast<Tensor*>(fixed.asTensor().get()), nullptr);
    // 1 x 4 floats of 4 bytes make 16.
    EXPECT_EQ(fixed.asTensor()->bytes(), 16);
    const uint8_t* bytes = fixed.asTensor()->buffer();
    EXPECT_TRUE(std::all_of(bytes, bytes + 16, [](uint8_t b) { return b == 0; }));
    // Repeated calls hand out the same tensor, not a new one each time.
    EXPECT_EQ(fixed.asTensor().get(), fixed.asTensor().get());

    // While -1 means open, -7 is refused as a size.
    EXPECT_THROW(QuorraFeatureTensor(tensorFeature({2, -7})), InvalidArgumentsException);
    // Two factors of 2^31 give 2^62, which still fits in 64 bits; the third makes 2^93, so the
    // shape must be refused before the size wraps.
    EXPECT_THROW(QuorraFeatureTensor(tensorFeature({1LL << 31, 1LL << 31, 1LL << 31})), InvalidArgumentsException);
}

TEST(QuorraFeatureImage, SharesTheCallersImage) {
    struct Pixels : IImage {
        uint64_t GetHeight() const override { return 2; }
        uint64_t GetWidth() const override { return 3; }
        QuorraPixelType GetPixelType() const override { return QuorraPixelType::RGB; }
        const uint8_t* GetData() const override { return data; }
        uint64_t GetRowBytes() const override { return 9; }
        // Two rows of 9 bytes, each three RGB pixels of 3 bytes.
        uint8_t data[18] = {};
    };
    const auto image = std::make_shared<Pixels>();
    const QuorraFeatureImage feature(ModelFeatureDescriptor(QuorraFeatureType::Image), image);
    // The same address proves that the image was not copied.
    EXPECT_EQ(feature.asImage().get(), image.get());
    EXPECT_EQ(QuorraFeatureImage(ModelFeatureDescriptor(QuorraFeatureType::Image)).asImage(), nullptr);
    EXPECT_FALSE(feature.hasVariableShape());
}
