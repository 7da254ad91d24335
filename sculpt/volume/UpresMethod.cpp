#include "sculpt/volume/UpresMethod.h"

#include "engine/reflect/PropertyDefinition.h"

template class morvane::DeclaredProperty<morvane::UpresMethod>;

namespace morvane::settings {
namespace {

/// Nothing reads it; it is declared so that the property files that hold it load cleanly.
UserProperty<int> numberedUpresMethod{"feature.upres.method", 2};

} // namespace

UserProperty<UpresMethod> upresMethod{"feature.upres.method2", UpresMethod::Legacy};

} // namespace morvane::settings
