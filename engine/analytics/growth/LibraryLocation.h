#pragma once

// Where the growth-SDK library is looked for, and the check that a found file is the maker's: an Ed25519 signature
// in `<file>.sig` made by one of the signers that the build trusts.

#include "engine/platform/HeldFile.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace morvane::zrp {

inline constexpr const char* kLibraryFileName = "libOrvelBrioSDK.so";

/// The user's library folder, then the machine's: `Orvel/BrioSDK/Production/x64/lib` below `$XDG_DATA_HOME` and
/// below the first folder of `$XDG_DATA_DIRS`.
std::vector<std::filesystem::path> sharedLibraryFolders();

/// The ".so" files of those folders by file name, descending, each name once. A listing that fails part-way throws
/// the path library's error.
std::vector<std::filesystem::directory_entry> candidateLibraries(
    const std::vector<std::filesystem::path>& folders = sharedLibraryFolders());

struct TrustedSigner {
    std::string name;
    std::array<std::uint8_t, 32> publicKey{};
};

/// The signers of the build configuration; none in a build that names none.
const std::vector<TrustedSigner>& buildSigners();

/// Holds the file open when its signature verifies against a signer whose name contains "Orvel" (case counts) and
/// neither its group nor others may write it; invalid otherwise.
platform::HeldFile openMakerSignedLibrary(const std::filesystem::path& file, const std::vector<TrustedSigner>& signers);
bool isMakerSignedLibrary(const std::filesystem::path& file, const std::vector<TrustedSigner>& signers);

} // namespace morvane::zrp
