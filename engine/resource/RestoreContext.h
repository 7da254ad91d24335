#pragma once

#include <memory>

namespace morvane {

class ResMan;
class SerializationContext;
struct SerializationContextPacket;

/// The context for reading the archives that were stored with `packet`, whose inline assets are bound. It keeps a
/// reference to each of their resources that exists. Main thread.
std::shared_ptr<SerializationContext> restoreContext(const SerializationContextPacket& packet, ResMan& resources);

} // namespace morvane
