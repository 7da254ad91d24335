#pragma once

// The shape search and the asset library.

#include "engine/reflect/Property.h"

#include <string>

namespace morvane::settings {

extern UserProperty<int> searchResults;
/// In seconds.
extern UserProperty<int> minIntervalToNextSuggestion;
/// The weight, from 0 to 1, of uprightness in the ranking.
extern UserProperty<float> preferUprightResults;
extern UserProperty<bool> useExperimentalVdb;

/// In MiB: what the cache keeps of its volumes and of its thumbnails when it is trimmed at shutdown.
extern UserProperty<int> vdbCacheSize;
extern UserProperty<int> thumbCacheSize;

/// 0 for the remote library, 1 for the local one, 2 for both.
extern UserProperty<int> databaseChoice;
extern UserProperty<bool> useStagingServer;
/// Reads the folder below in place of the service.
extern UserProperty<bool> useFakeRemoteRepository;
extern UserProperty<std::string> fakeRemoteRepositoryPath;

/// The base URLs of the asset service, production and staging; the program asks nothing of a service while its URL
/// is empty.
extern ConfigProperty<std::string> serviceUrl;
extern ConfigProperty<std::string> stagingServiceUrl;

} // namespace morvane::settings
