#pragma once

#include <string>

#include "libs/ml/core/DataType.h"
#include "libs/ml/core/TensorShape.h"

namespace OrvelQuorra {

/// The declared form of a model input or output: name, shape (-1 for variable dimensions) and element type.
class TensorDescriptor {
public:
    TensorDescriptor() = default;
    TensorDescriptor(const TensorShape& shape, DataType type) : m_shape(shape), m_type(type) {}
    TensorDescriptor(std::string name, const TensorShape& shape, bool variableShape, DataType type)
        : m_name(std::move(name)), m_shape(shape), m_variableShape(variableShape), m_type(type) {}

    const std::string& name() const { return m_name; }
    TensorShape shape() const { return m_shape; }
    DataType tensorType() const { return m_type; }
    /// True when a declared dimension is -1. Looks at the shape only, never at the flag given to the constructor.
    bool variableShape() const;

private:
    std::string m_name;
    TensorShape m_shape;
    /// Stored and copied; nothing decides on it.
    [[maybe_unused]] bool m_variableShape = false;
    DataType m_type = DataType::Undefined;
};

} // namespace OrvelQuorra
