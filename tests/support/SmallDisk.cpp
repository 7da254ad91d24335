/*
 * Mounts a tmpfs of a set size over a folder, and can fill it to an exact remainder.
 */
#include "tests/support/SmallDisk.h"

#include <fstream>
#include <string>

#include <sys/mount.h>

namespace morvane::test {

namespace fs = std::filesystem;

SmallDisk::SmallDisk(const fs::path& folder, Options options) : m_folder(folder) {
    // Not checked: without the folder the mount fails too, and `mounted()` tells.
    std::error_code error;
    fs::create_directories(folder, error);
    const std::string settings = "size=" + std::to_string(options.kibibytes) + "k,mode=0700";
    const unsigned long flags = MS_NOSUID | MS_NODEV | (options.readOnly ? MS_RDONLY : 0);
    m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", flags, settings.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // Detached, so that a process that still holds a file there does not keep the folder mounted.
    if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
}

bool SmallDisk::leaveFree(size_t kibibytes) {
    const uintmax_t wanted = uintmax_t(kibibytes) * 1024;
    std::ofstream filler(m_folder / "filler", std::ios::binary);
    const std::string block(1024, 'x');
    // Each block is flushed so that the next `space` call counts it.
    while (fs::space(m_folder).available > wanted && filler.write(block.data(), std::streamsize(block.size())))
        filler.flush();
    // Space goes by whole pages: with 4 KiB pages, 64 can be met, but 63 drops to 60 and gives
    // false.
    return filler && fs::space(m_folder).available == wanted;
}

} // namespace morvane::test
