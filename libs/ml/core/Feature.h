#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "libs/ml/core/FeatureDescriptor.h"
#include "libs/ml/core/Image.h"
#include "libs/ml/core/Tensor.h"

namespace OrvelQuorra {

/// One input or output value of a model, held through `std::shared_ptr`. Every typed accessor of this class throws
/// `InvalidTypeException` naming the feature's kind; each typed feature answers the accessors of its own kind. The
/// kind reported is the descriptor's, whatever the class. One thread fills and reads a feature at a time.
class QuorraFeature : public std::enable_shared_from_this<QuorraFeature> {
public:
    explicit QuorraFeature(ModelFeatureDescriptor descriptor) : m_descriptor(std::move(descriptor)) {}
    virtual ~QuorraFeature() = default;

    const ModelFeatureDescriptor& featureDescriptor() const { return m_descriptor; }
    QuorraFeatureType type() const { return m_descriptor.type(); }

    virtual bool& asBool();
    virtual const bool& asBool() const;
    virtual const uint8_t& asUInt8() const;
    virtual uint8_t& asUInt8();
    virtual const int32_t& asInt32() const;
    virtual int32_t& asInt32();
    virtual const int64_t& asInt64() const;
    virtual int64_t& asInt64();
    virtual const double& asDouble() const;
    virtual double& asDouble();
    virtual const std::string& asString() const;
    virtual std::string& asString();
    virtual std::shared_ptr<const ITensor> asTensor() const;
    virtual std::shared_ptr<ITensor> asTensor();
    virtual std::shared_ptr<const IImage> asImage() const;
    virtual std::shared_ptr<IImage> asImage();
    virtual bool hasVariableShape() const { return false; }

private:
    ModelFeatureDescriptor m_descriptor;
};

/// A feature that holds one scalar or string value of type `Value`.
template <typename Value>
class QuorraValueFeature : public QuorraFeature {
public:
    explicit QuorraValueFeature(ModelFeatureDescriptor descriptor) : QuorraFeature(std::move(descriptor)) {}
    QuorraValueFeature(ModelFeatureDescriptor descriptor, Value value)
        : QuorraFeature(std::move(descriptor)), m_value(std::move(value)) {}

protected:
    Value m_value{};
};

class QuorraFeatureBool : public QuorraValueFeature<bool> {
public:
    using QuorraValueFeature::QuorraValueFeature;
    bool& asBool() override { return m_value; }
    const bool& asBool() const override { return m_value; }
};

class QuorraFeatureUInt8 : public QuorraValueFeature<uint8_t> {
public:
    using QuorraValueFeature::QuorraValueFeature;
    const uint8_t& asUInt8() const override { return m_value; }
    uint8_t& asUInt8() override { return m_value; }
};

class QuorraFeatureInt32 : public QuorraValueFeature<int32_t> {
public:
    using QuorraValueFeature::QuorraValueFeature;
    const int32_t& asInt32() const override { return m_value; }
    int32_t& asInt32() override { return m_value; }
};

class QuorraFeatureInt64 : public QuorraValueFeature<int64_t> {
public:
    using QuorraValueFeature::QuorraValueFeature;
    const int64_t& asInt64() const override { return m_value; }
    int64_t& asInt64() override { return m_value; }
};

class QuorraFeatureDouble : public QuorraValueFeature<double> {
public:
    using QuorraValueFeature::QuorraValueFeature;
    const double& asDouble() const override { return m_value; }
    double& asDouble() override { return m_value; }
};

class QuorraFeatureString : public QuorraValueFeature<std::string> {
public:
    using QuorraValueFeature::QuorraValueFeature;
    const std::string& asString() const override { return m_value; }
    std::string& asString() override { return m_value; }
};

/// The interface of tensor features.
class IQuorraFeatureTensor : public QuorraFeature {
public:
    explicit IQuorraFeatureTensor(ModelFeatureDescriptor descriptor) : QuorraFeature(std::move(descriptor)) {}
    std::shared_ptr<const ITensor> asTensor() const override = 0;
    std::shared_ptr<ITensor> asTensor() override = 0;
};

/// A feature that shares one tensor.
class QuorraFeatureTensor : public IQuorraFeatureTensor {
public:
    /// Creates the tensor that the descriptor declares: a `VariableTensor` when a dimension is -1, otherwise a
    /// zero-filled `Tensor` (which throws `InvalidArgumentsException` for a shape that cannot be allocated).
    explicit QuorraFeatureTensor(const ModelFeatureDescriptor& descriptor);
    /// Takes over `tensor`.
    QuorraFeatureTensor(ModelFeatureDescriptor descriptor, std::shared_ptr<ITensor> tensor)
        : IQuorraFeatureTensor(std::move(descriptor)), m_tensor(std::move(tensor)) {}

    std::shared_ptr<const ITensor> asTensor() const override { return m_tensor; }
    std::shared_ptr<ITensor> asTensor() override { return m_tensor; }
    /// The tensor's answer; a feature over a null tensor must not be asked.
    bool hasVariableShape() const override { return m_tensor->hasVariableShape(); }

private:
    std::shared_ptr<ITensor> m_tensor;
};

/// The interface of image features.
class IQuorraFeatureImage : public QuorraFeature {
public:
    explicit IQuorraFeatureImage(ModelFeatureDescriptor descriptor) : QuorraFeature(std::move(descriptor)) {}
    std::shared_ptr<const IImage> asImage() const override = 0;
    std::shared_ptr<IImage> asImage() override = 0;
};

/// A feature that shares one image.
class QuorraFeatureImage : public IQuorraFeatureImage {
public:
    /// A null image.
    explicit QuorraFeatureImage(const ModelFeatureDescriptor& descriptor) : IQuorraFeatureImage(descriptor) {}
    QuorraFeatureImage(ModelFeatureDescriptor descriptor, std::shared_ptr<IImage> image)
        : IQuorraFeatureImage(std::move(descriptor)), m_image(std::move(image)) {}

    std::shared_ptr<const IImage> asImage() const override { return m_image; }
    std::shared_ptr<IImage> asImage() override { return m_image; }

private:
    std::shared_ptr<IImage> m_image;
};

} // namespace OrvelQuorra
