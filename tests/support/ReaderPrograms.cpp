/*
 * Runs programs through the shell and reads figures out of the text they print. A program that
 * cannot run gives text without the expected marker, which shows as -1 or NaN rather than as an
 * exception.
 */
#include "tests/support/ReaderPrograms.h"

#include <cmath>
#include <cstdio>
#include <regex>

#include <nlohmann/json.hpp>

namespace zq::test {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (const size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, read);
        ::pclose(pipe);
    }
    return out;
}

double numberAfter(const std::string& text, const std::string& label) {
    std::smatch match;
    // The label goes in unescaped and must hold no capturing group, since group 1 is taken as the
    // number: "Faces: 12" with label "Faces" gives 12.
    if (!std::regex_search(text, match, std::regex(label + R"([\s:=]*([-+0-9.eE]+))"))) return NAN;
    return std::stod(match[1].str());
}

std::string readers() {
    return FORMWELL_MESH_READERS;
}

int64_t facesInBlender(const std::string& file) {
    const std::string out =
        run("blender --background --factory-startup --python '" + readers() + "/blender-import.py' -- '" + file + "'");
    const size_t line = out.find("SCENE ");
    if (line == std::string::npos) return -1;
    // The JSON is the rest of the marker's line, after its six characters. With exceptions off,
    // bad JSON gives a value that is no object.
    const nlohmann::json scene =
        nlohmann::json::parse(out.substr(line + 6, out.find('\n', line) - line - 6), nullptr, false);
    if (!scene.is_object()) return -1;
    int64_t faces = 0;
    for (const nlohmann::json& object : scene["objects"])
        if (object["type"] == "MESH") faces += object["faces"].get<int64_t>();
    return faces;
}

} // namespace zq::test
