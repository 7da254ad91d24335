// The asset library settles which back-ends it offers once a process, at the first panel that asks. The tests that
// save into the local library need it offered, whichever test draws a panel first: the library is on for the whole
// process, as a profile that turns it on has it from the start.

#include <gtest/gtest.h>

#include "engine/reflect/FeatureFlags.h"

namespace zq {
namespace {

class LocalAssetLibraryOn : public ::testing::Environment {
public:
    void SetUp() override { morvane::feature::localAssetLibrary.set(true); }
};

const auto* const kLocalAssetLibrary = ::testing::AddGlobalTestEnvironment(new LocalAssetLibraryOn);

} // namespace
} // namespace zq
