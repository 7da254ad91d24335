/*
 * Runs outside programs on a written file and hands what they print to the tests as JSON, text or
 * a number. Each reader builds a shell command from quoted paths and passes it to runCommand,
 * which gathers both output streams in one string. The two Blender functions each start Blender
 * anew and take a SCENE marker in its output as the sign of a finished import.
 */
#include "exchange/formats/tests/ExternalReaders.h"

#include <sys/wait.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace formats::testing {

TestFolder::TestFolder() {
    std::random_device random;
    m_path =
        std::filesystem::temp_directory_path() / ("formats-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(m_path);
}

TestFolder::~TestFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string runCommand(const std::string& command, int* exitCode) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer;
    while (const std::size_t read = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), read);
    const int status = pclose(pipe);
    // pclose gives a wait status, not the exit code: an exit with 3 comes out as 3, an end by a
    // signal as -1.
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {

const std::string readers = FORMWELL_MESH_READERS;

std::string shellQuoted(const std::filesystem::path& path) {
    std::string text = "'";
    // No escape works inside single quotes, so a quote closes them, follows escaped and opens them
    // again: it's becomes 'it'\''s'.
    for (const char c : path.string())
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

std::string blenderOutput(const std::filesystem::path& file) {
    return runCommand("blender --background --factory-startup --python " + shellQuoted(readers + "/blender-import.py") +
                      " -- " + shellQuoted(file));
}

} // namespace

nlohmann::json validateGltf(const std::filesystem::path& file) {
    const std::string out = runCommand("node " + shellQuoted(readers + "/validate-gltf.mjs") + " " + shellQuoted(file));
    // With exceptions off, output that is not JSON gives a discarded value, for which is_object()
    // is false.
    return nlohmann::json::parse(out, nullptr, false);
}

nlohmann::json importInBlender(const std::filesystem::path& file) {
    const std::string out = blenderOutput(file);
    const std::size_t at = out.find("SCENE ");
    if (at == std::string::npos) return nullptr;
    const std::size_t end = out.find('\n', at);
    // Skips the six characters of the marker. Without a newline the count is huge, and substr
    // stops at the end of the text.
    return nlohmann::json::parse(out.substr(at + 6, end - at - 6), nullptr, false);
}

std::string blenderImportFailure(const std::filesystem::path& file) {
    const std::string out = blenderOutput(file);
    return out.find("SCENE ") == std::string::npos ? out : std::string();
}

std::string meshlabMeasures(const std::filesystem::path& file) {
    return runCommand("meshlabserver -i " + shellQuoted(file) + " -s " + shellQuoted(readers + "/measure.mlx"));
}

double numberAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return std::nan("");
    std::size_t from = at + label.size();
    while (from < text.size() && (text[from] == ' ' || text[from] == ':' || text[from] == '\t' || text[from] == '='))
        ++from;
    return std::strtod(text.c_str() + from, nullptr);
}

} // namespace formats::testing
