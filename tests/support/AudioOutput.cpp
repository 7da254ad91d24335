#include "tests/support/AudioOutput.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace morvane::test {
namespace {

std::filesystem::path g_file;

} // namespace

void sendAudioOutputToFile() {
    const std::filesystem::path folder = std::filesystem::path(std::getenv("TMPDIR")) / "audio";
    std::filesystem::create_directories(folder);
    g_file = folder / "output.wav";
    const std::filesystem::path configuration = folder / "alsoft.conf";
    std::ofstream out(configuration);
    out << "[general]\ndrivers = wave\n[wave]\nfile = " << g_file.string() << "\n";
    out.close();
    if (!out) throw std::system_error(errno, std::generic_category(), configuration.string());
    // The library reads its configuration once, at its first use; this file and the variable override the system's.
    setenv("ALSOFT_CONF", configuration.c_str(), true);
    setenv("ALSOFT_DRIVERS", "wave", true);
}

const std::filesystem::path& audioOutputFile() {
    return g_file;
}

} // namespace morvane::test
