/*
 * Registers the packet header's two fields with reflection, each under a fixed string name.
 */
#include "engine/app/NetFrameData.h"

#include "engine/reflect/RTTIBuilder.h"

namespace morvane {

MORVANE_REFLECT(NetFrameData, "NetFrameData") {
    type.value("ForceApplyOperation", &NetFrameData::forceApplyOperation);
    type.value("PacketNum", &NetFrameData::packetNum);
}

} // namespace morvane
