/*
 * Runs command-line programs and picks numbers out of their printed output.
 */
#include "editor/panels/tests/ReaderPrograms.h"

#include <cmath>
#include <cstdio>
#include <regex>

namespace zq::test {

// Errors are merged into the output and the exit status is dropped, so callers judge by the text,
// which is empty if the pipe cannot open.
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

// The label is regular-expression text. "Min X =" before " -1.25" gives -1.25; NaN means no match.
double numberAfter(const std::string& text, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(label + R"([\s:=]*([-+0-9.eE]+))"))) return NAN;
    return std::stod(match[1].str());
}

std::string readers() {
    return FORMWELL_MESH_READERS;
}

} // namespace zq::test
