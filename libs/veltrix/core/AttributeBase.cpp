/*
 * Records what an attribute describes and checks the channel count against the usage before a
 * derived attribute sets up its storage.
 */
#include "libs/veltrix/core/AttributeBase.h"

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"

namespace veltrix {

AttributeBase::AttributeBase(AttributeElement element, AttributeUsage usage, size_t num_channels)
    : m_element(element), m_usage(usage), m_num_channels(num_channels) {
    switch (usage) {
        case AttributeUsage::Vector:
        case AttributeUsage::Position:
        case AttributeUsage::Normal:
        case AttributeUsage::Tangent:
        case AttributeUsage::Bitangent: VELTRIX_ASSERT(num_channels >= 1); break;
        case AttributeUsage::Scalar:
        case AttributeUsage::VertexIndex:
        case AttributeUsage::FacetIndex:
        case AttributeUsage::CornerIndex:
        case AttributeUsage::EdgeIndex:
        case AttributeUsage::Bytes: VELTRIX_ASSERT(num_channels == 1); break;
        case AttributeUsage::Color: VELTRIX_ASSERT(num_channels >= 1 && num_channels <= 4); break;
        case AttributeUsage::UV: VELTRIX_ASSERT(num_channels == 2); break;
        // Each usage is a single bit, so a combination such as `Position | Normal` cast to the
        // enumeration matches no case and ends here. A new usage needs a case above before an
        // attribute can have it.
        default: throw Error("Unsupported usage");
    }
}

AttributeBase::~AttributeBase() = default;

} // namespace veltrix
