#pragma once

#include "libs/usd/Token.h"

namespace usd {

/// The names of the fields that specs hold, as `.usda` and crate files name them. Built once, on first use.
struct FieldNames {
    // Layer metadata, on the pseudo-root.
    Token defaultPrim{"defaultPrim"};
    Token upAxis{"upAxis"};
    Token metersPerUnit{"metersPerUnit"};
    Token documentation{"documentation"};
    Token comment{"comment"};
    Token customLayerData{"customLayerData"};
    Token subLayers{"subLayers"};
    Token subLayerOffsets{"subLayerOffsets"};
    Token startTimeCode{"startTimeCode"};
    Token endTimeCode{"endTimeCode"};
    Token timeCodesPerSecond{"timeCodesPerSecond"};
    Token framesPerSecond{"framesPerSecond"};
    // Children, which give the order of the specs below a spec.
    Token primChildren{"primChildren"};
    Token properties{"properties"};
    Token variantSetChildren{"variantSetChildren"};
    Token variantChildren{"variantChildren"};
    // Prims.
    Token specifier{"specifier"};
    Token typeName{"typeName"};
    Token active{"active"};
    Token hidden{"hidden"};
    Token instanceable{"instanceable"};
    Token kind{"kind"};
    Token apiSchemas{"apiSchemas"};
    Token displayName{"displayName"};
    Token references{"references"};
    Token payload{"payload"};
    Token inheritPaths{"inheritPaths"};
    Token specializes{"specializes"};
    Token variantSetNames{"variantSetNames"};
    Token variantSelection{"variantSelection"};
    Token customData{"customData"};
    Token assetInfo{"assetInfo"};
    // Properties.
    Token custom{"custom"};
    Token variability{"variability"};
    Token defaultValue{"default"};
    Token timeSamples{"timeSamples"};
    Token connectionPaths{"connectionPaths"};
    Token targetPaths{"targetPaths"};
    Token interpolation{"interpolation"};
    Token elementSize{"elementSize"};
    Token colorSpace{"colorSpace"};
    Token permission{"permission"};
};

const FieldNames& fieldNames();

} // namespace usd
