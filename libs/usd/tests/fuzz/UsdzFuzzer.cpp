// Feeds arbitrary bytes to the package reader: whatever opens must give each member's bytes or an error, and a root
// layer that reads must be one of the formats a package may hold.

#include <cstdint>
#include <string_view>
#include <vector>

#include "libs/usd/Layer.h"
#include "libs/usd/Package.h"
#include "libs/usd/Usda.h"
#include "libs/usd/Usdc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    auto package = usd::ZipFile::open(usd::Bytes(std::vector<std::byte>(bytes, bytes + size)), "/fuzz/input.usdz");
    if (!package) return 0;
    for (const usd::ZipFile::Member& member : package->members()) {
        const auto read = package->read(member);
        if (!read || &member != &package->members().front()) continue;
        if (usd::isUsdc(read->span()))
            (void)usd::readUsdc(*read, "/fuzz/input.usdz");
        else
            (void)usd::readUsda(std::string_view(reinterpret_cast<const char*>(read->data()), read->size()),
                                "/fuzz/input.usdz");
    }
    return 0;
}
