/*
 * Runs a Python script as a child process for each call and turns what it leaves behind into
 * results. runReference passes its steps as command-line words and reads back files numbered by
 * step from the output folder, while readMeshes parses the lines that the script prints. Both go
 * through runScript, which gathers standard output and standard error in one file and waits for
 * the child to end.
 */
#include "tests/support/UsdOracle.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace morvane::test::usd_oracle {

namespace {

const std::filesystem::path kScript = FORMWELL_USD_ORACLE;

// The reference build lacks the volume schemas' plug-in and says so on every start; that is not about our files.
constexpr std::string_view kBuildsOwnLine = "Failed to find plugin for schema type 'UsdVol";

// An exit code of -1 stands for a child that did not start or did not exit by itself, for example
// one ended by a signal.
struct Run {
    int exitCode = -1;
    std::string output;
};

Run runScript(const std::vector<std::string>& arguments, const std::filesystem::path& outputFile) {
    std::vector<std::string> words{"python3", kScript.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of `words`, which must therefore be complete before the
    // loop and stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // This comes after standard output is opened on the file, so that both streams share one file
    // position and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    Run run;
    if (spawned == 0) {
        int status = 0;
        // Going on after an interrupted wait would leave the status at 0, which reads as a normal
        // exit with code 0.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream stream(outputFile);
    std::stringstream text;
    text << stream.rdbuf();
    run.output = text.str();
    return run;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream stream(path);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// A step that opens "a.usda", prints and exports to "b.usdc" becomes
// "open=a.usda,print,export=b.usdc". Commas separate the parts and are not escaped.
std::string stepWord(const Step& step) {
    std::string word = "open=" + step.open;
    if (step.print) word += ",print";
    if (step.printLayer) word += ",layer";
    if (!step.exportAs.empty()) word += ",export=" + step.exportAs;
    return word;
}

} // namespace

std::vector<StepResult> runReference(const std::filesystem::path& input, const std::filesystem::path& output,
                                     const std::vector<Step>& steps) {
    std::vector<std::string> arguments{"reference", input.string(), output.string()};
    for (const Step& step : steps)
        arguments.push_back(stepWord(step));
    // The folder must exist before the run, since the child's output file is opened inside it and
    // opening creates no folders.
    std::filesystem::create_directories(output);
    const Run run = runScript(arguments, output / "oracle.out");
    if (run.exitCode != 0) {
        ADD_FAILURE() << "the reference USD library did not run: " << run.output;
        return {};
    }

    std::vector<StepResult> results(steps.size());
    for (std::size_t index = 0; index < steps.size(); ++index) {
        // Files are matched to steps by position: the second step reads "1.status", "1.log" and,
        // if asked for, "1.usda" and "1.layer.usda".
        const std::string stem = std::to_string(index);
        StepResult& result = results[index];
        result.status = readText(output / (stem + ".status"));
        // Trailing newlines would make the comparison below fail: "opened" with a newline after it
        // must count as opened.
        while (!result.status.empty() && result.status.back() == '\n')
            result.status.pop_back();
        result.opened = result.status == "opened";
        for (std::string& line : readLines(output / (stem + ".log")))
            if (line.find(kBuildsOwnLine) == std::string::npos && !line.empty())
                result.diagnostics.push_back(std::move(line));
        if (steps[index].print) result.printout = readText(output / (stem + ".usda"));
        if (steps[index].printLayer) result.layerPrintout = readText(output / (stem + ".layer.usda"));
    }
    return results;
}

std::vector<std::string> complaints(const StepResult& result) {
    std::vector<std::string> lines;
    // The break adds a line once even when it names two kinds. The lines keep the order of the
    // diagnostics.
    for (const std::string& line : result.diagnostics)
        for (std::string_view kind : {"Runtime Error", "Coding Error", "Warning"})
            if (line.find(kind) != std::string::npos) {
                lines.push_back(line);
                break;
            }
    return lines;
}

NodeReading readMeshes(NodeReader reader, const std::filesystem::path& file) {
    // Beside the test's other files, not the file's, whose folder may be shared.
    const std::filesystem::path outputFile =
        std::filesystem::temp_directory_path() / (file.filename().string() + ".meshes");
    const Run run = runScript({"reader",
                               reader == NodeReader::Tinyusdz ? "tinyusdz"
                               : reader == NodeReader::Three  ? "three"
                                                              : "three-files",
                               file.string()},
                              outputFile);
    // The text is already in run.output, so the file is no longer needed.
    std::filesystem::remove(outputFile);
    NodeReading reading;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "mesh") {
            Mesh mesh;
            // "mesh Cube 8 -1 -1 -1 1 1 1" gives the name Cube, 8 points and a box from -1 to 1 on
            // each axis. Words end at white space, so a name has to be a single word.
            words >> mesh.name >> mesh.points >> mesh.min[0] >> mesh.min[1] >> mesh.min[2] >> mesh.max[0] >>
                mesh.max[1] >> mesh.max[2];
            reading.meshes.push_back(mesh);
        } else if (kind == "error") {
            // Drops the word and the one character after it: "error bad header" gives "bad
            // header".
            reading.error = line.substr(kind.size() + 1);
        }
    }
    // An error line from the reader takes precedence. Otherwise the whole output serves as the
    // message, so a failed run does not pass for a file without meshes.
    if (run.exitCode != 0 && reading.error.empty())
        reading.error = run.output.empty() ? "the reader did not run" : run.output;
    return reading;
}

} // namespace morvane::test::usd_oracle
