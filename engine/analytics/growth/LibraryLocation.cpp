#include "engine/analytics/growth/LibraryLocation.h"

#include "engine/platform/FileOperationHook.h"
#include "engine/platform/KnownFolders.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace morvane::zrp {
namespace {

std::filesystem::path libraryFolderBelow(const std::filesystem::path& base) {
    return base / "Orvel" / "BrioSDK" / "Production" / "x64" / "lib";
}

bool verifies(const std::vector<unsigned char>& content, const std::vector<unsigned char>& signature,
              const TrustedSigner& signer) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, signer.publicKey.data(), signer.publicKey.size()),
        EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), content.data(), content.size()) == 1;
}

/// A listing that fails part-way throws the path library's error for its advance.
void nextEntry(std::filesystem::directory_iterator& entry, const std::filesystem::path& folder) {
    std::error_code error;
    if (platform::FileOperationHook::permits(platform::FileOperation::ReadDirectory, folder.native()))
        entry.increment(error);
    else
        error.assign(errno, std::generic_category());
    if (error) throw std::filesystem::filesystem_error("directory_iterator::operator++", folder, error);
}

} // namespace

std::vector<std::filesystem::path> sharedLibraryFolders() {
    std::vector<std::filesystem::path> folders;
    if (const auto data = platform::knownFolderPath(platform::KnownFolder::LocalAppData))
        folders.push_back(libraryFolderBelow(*data));
    std::string machine = "/usr/local/share";
    if (const char* dirs = std::getenv("XDG_DATA_DIRS"); dirs && dirs[0] == '/')
        machine = std::string(dirs).substr(0, std::string(dirs).find(':'));
    folders.push_back(libraryFolderBelow(machine));
    return folders;
}

std::vector<std::filesystem::directory_entry> candidateLibraries(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::filesystem::directory_entry> candidates;
    for (const auto& folder : folders) {
        std::error_code error;
        std::filesystem::directory_iterator entry(folder, error);
        // A folder that is missing, or that cannot be opened, offers nothing.
        if (error) continue;
        for (const std::filesystem::directory_iterator end; entry != end; nextEntry(entry, folder))
            if (entry->is_regular_file() && entry->path().extension() == ".so") candidates.push_back(*entry);
    }
    // Of two equal names, the user's folder, listed first, wins.
    std::vector<std::size_t> order(candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto nameA = candidates[a].path().filename();
        const auto nameB = candidates[b].path().filename();
        return nameA != nameB ? nameA > nameB : a < b;
    });
    std::vector<std::filesystem::directory_entry> sorted;
    for (const std::size_t index : order)
        sorted.push_back(candidates[index]);
    candidates = std::move(sorted);
    candidates.erase(
        std::unique(candidates.begin(), candidates.end(),
                    [](const auto& a, const auto& b) { return a.path().filename() == b.path().filename(); }),
        candidates.end());
    return candidates;
}

const std::vector<TrustedSigner>& buildSigners() {
    static const std::vector<TrustedSigner> signers;
    return signers;
}

platform::HeldFile openMakerSignedLibrary(const std::filesystem::path& file,
                                          const std::vector<TrustedSigner>& signers) {
    platform::HeldFile held(file.string());
    std::vector<unsigned char> content;
    if (!held.valid() || held.writableByOthers() || !held.readAll(content)) return {};
    std::ifstream signatureFile(file.string() + ".sig", std::ios::binary);
    const std::vector<unsigned char> signature((std::istreambuf_iterator<char>(signatureFile)),
                                               std::istreambuf_iterator<char>());
    if (signature.size() != 64) return {};
    for (const auto& signer : signers)
        if (signer.name.find("Orvel") != std::string::npos && verifies(content, signature, signer)) return held;
    return {};
}

bool isMakerSignedLibrary(const std::filesystem::path& file, const std::vector<TrustedSigner>& signers) {
    return openMakerSignedLibrary(file, signers).valid();
}

} // namespace morvane::zrp
