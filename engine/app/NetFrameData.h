#pragma once

#include <cstdint>

#include "engine/reflect/RTTIObject.h"

namespace morvane {

/// A frame's packet header, which archives know by its class name.
class NetFrameData : public RTTIObject {
    MORVANE_RTTI_OBJECT(NetFrameData, RTTIObject);

    int32_t packetNum = 0;
    bool forceApplyOperation = false;
};

} // namespace morvane
