#include "libs/ml/core/Feature.h"

#include <array>

#include "libs/ml/core/Exception.h"

namespace OrvelQuorra {
namespace {

[[noreturn]] void throwWrongKind(const char* asked, QuorraFeatureType actual) {
    throw InvalidTypeException(std::string("Attempt to interpret a feature as ") + asked +
                               " while the feature's type is " + GetQuorraFeatureTypeName(actual));
}

std::shared_ptr<ITensor> declaredTensor(const TensorDescriptor& declared) {
    if (declared.variableShape()) return std::make_shared<VariableTensor>(declared.tensorType(), declared.shape());
    return std::make_shared<Tensor>(declared.tensorType(), declared.shape());
}

} // namespace

std::string GetQuorraFeatureTypeName(QuorraFeatureType type) {
    static constexpr std::array<const char*, 8> kNames = {"bool",   "uint8",  "int32",  "int64",
                                                          "double", "string", "tensor", "image"};
    const auto index = static_cast<uint32_t>(type);
    return index < kNames.size() ? kNames[index] : "unknown";
}

std::string GetQuorraPixelType(QuorraPixelType type) {
    static constexpr std::array<const char*, 5> kNames = {"one", "BGR", "RGB", "RGBA", "BGRA"};
    const auto index = static_cast<uint32_t>(type);
    return index < kNames.size() ? kNames[index] : "unknown";
}

// "unit8" and "video frame" are the texts that callers match.
bool& QuorraFeature::asBool() {
    throwWrongKind("bool", type());
}
const bool& QuorraFeature::asBool() const {
    throwWrongKind("bool", type());
}
const uint8_t& QuorraFeature::asUInt8() const {
    throwWrongKind("unit8", type());
}
uint8_t& QuorraFeature::asUInt8() {
    throwWrongKind("unit8", type());
}
const int32_t& QuorraFeature::asInt32() const {
    throwWrongKind("int32", type());
}
int32_t& QuorraFeature::asInt32() {
    throwWrongKind("int32", type());
}
const int64_t& QuorraFeature::asInt64() const {
    throwWrongKind("int64", type());
}
int64_t& QuorraFeature::asInt64() {
    throwWrongKind("int64", type());
}
const double& QuorraFeature::asDouble() const {
    throwWrongKind("double", type());
}
double& QuorraFeature::asDouble() {
    throwWrongKind("double", type());
}
const std::string& QuorraFeature::asString() const {
    throwWrongKind("string", type());
}
std::string& QuorraFeature::asString() {
    throwWrongKind("string", type());
}
std::shared_ptr<const ITensor> QuorraFeature::asTensor() const {
    throwWrongKind("tensor", type());
}
std::shared_ptr<ITensor> QuorraFeature::asTensor() {
    throwWrongKind("tensor", type());
}
std::shared_ptr<const IImage> QuorraFeature::asImage() const {
    throwWrongKind("video frame", type());
}
std::shared_ptr<IImage> QuorraFeature::asImage() {
    throwWrongKind("video frame", type());
}

QuorraFeatureTensor::QuorraFeatureTensor(const ModelFeatureDescriptor& descriptor)
    : IQuorraFeatureTensor(descriptor), m_tensor(declaredTensor(descriptor.tensorDescriptor())) {}

} // namespace OrvelQuorra
