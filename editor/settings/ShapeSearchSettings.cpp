/*
 * Defines the keys and defaults for the shape search and the asset library, under the common
 * prefix "feature.vuviziv.". The definitions pass no predicate, unlike the theme or the volumes,
 * so the ranges given in the header are not tested here.
 */
#include "editor/settings/ShapeSearchSettings.h"

namespace morvane::settings {

UserProperty<int> searchResults{"feature.vuviziv.searchResults", 200};
UserProperty<int> minIntervalToNextSuggestion{"feature.vuviziv.minIntervalToNextSuggestion", 2};
UserProperty<float> preferUprightResults{"feature.vuviziv.preferUprightResults", 0.08f};
UserProperty<bool> useExperimentalVdb{"feature.vuviziv.useExperimentalVdb", false};

// With these defaults, the trim at shutdown leaves at most 1800 + 200 = 2000 MiB in the two
// together.
UserProperty<int> vdbCacheSize{"feature.vuviziv.vdbCacheSize", 1800};
UserProperty<int> thumbCacheSize{"feature.vuviziv.thumbCacheSize", 200};

UserProperty<int> databaseChoice{"feature.vuviziv.databaseChoice", 0};
UserProperty<bool> useStagingServer{"feature.vuviziv.useStagingServer", false};
UserProperty<bool> useFakeRemoteRepository{"feature.vuviziv.usdFakeRemoteRepositoryPath", false};
UserProperty<std::string> fakeRemoteRepositoryPath{"feature.vuviziv.fakeRemoteRepositoryPath", ""};
ConfigProperty<std::string> serviceUrl{"feature.vuviziv.serviceUrl", ""};
ConfigProperty<std::string> stagingServiceUrl{"feature.vuviziv.stagingServiceUrl", ""};

} // namespace morvane::settings
