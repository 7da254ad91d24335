/*
 * Starts a TLS file server for the download benchmarks and runs the programs they measure. The
 * first call for the server writes the file to serve, spawns a Python script with pipes on its
 * standard input and output, and reads one line back to learn the port and certificate path. Later
 * calls return the same object. If a pipe, the spawn or that line fails, the URL stays empty.
 * Child runs are timed and their memory read as they are reaped.
 */
#include "bench/transfer/LoopbackServer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

extern char** environ;

namespace morvane::bench {
namespace {

void writeRandomFile(const std::string& path, uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    // The fixed seed gives the same bytes in every run.
    std::mt19937_64 random(42);
    std::vector<uint64_t> block(1 << 17);
    // Writes whole blocks of 131072 words of 8 bytes, 1 MiB each, so 1 GiB takes 1024 rounds. A
    // size that is not a multiple of 1 MiB would be rounded up.
    for (uint64_t written = 0; written < size; written += block.size() * sizeof(uint64_t)) {
        for (auto& word : block)
            word = random();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
}

} // namespace

const LoopbackServer& loopbackServer() {
    static const LoopbackServer server = [] {
        LoopbackServer made;
        made.folder =
            (std::filesystem::temp_directory_path() / ("formwell-download-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(made.folder + "/www");
        // Set explicitly, whatever the umask, so that other accounts can enter the folder and read
        // from it.
        std::filesystem::permissions(made.folder, std::filesystem::perms(0755));
        writeRandomFile(made.folder + "/www/resource.bin", kDownloadBytes);
        // The server lives as long as its standard input stays open: it stops when this process ends.
        int toServer[2];
        int fromServer[2];
        if (pipe(toServer) != 0 || pipe(fromServer) != 0) return made;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
        // The child must drop its copy of this write end, or it would hold its own standard input
        // open and never see it close.
        posix_spawn_file_actions_addclose(&actions, toServer[1]);
        posix_spawn_file_actions_addclose(&actions, fromServer[0]);
        const std::string script = PARVO_TEST_FOLDER "/resume/loopback_nginx.py";
        const std::string root = made.folder + "/www";
        char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                        const_cast<char*>(root.c_str()), nullptr};
        pid_t server = 0;
        posix_spawnp(&server, "python3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toServer[0]);
        // With the parent's copy closed, the read below meets end of file if the script exits
        // without answering, instead of waiting forever.
        close(fromServer[1]);
        // Programs started later by runChild would otherwise inherit this end and could keep the
        // server alive after this process.
        fcntl(toServer[1], F_SETFD, FD_CLOEXEC);
        FILE* answer = fdopen(fromServer[0], "r");
        char line[4096] = {};
        if (answer && std::fgets(line, sizeof line, answer)) {
            char ca[4096] = {};
            unsigned port = 0;
            // Both fields are needed: a line such as "8443 /tmp/ca.pem" sets the port in the URL
            // and the certificate path.
            if (std::sscanf(line, "%u %4095s", &port, ca) == 2) {
                made.url = "https://127.0.0.1:" + std::to_string(port) + "/resource.bin";
                made.caFile = ca;
            }
        }
        return made;
    }();
    return server;
}

ChildRun runChild(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // The pointers are borrowed from the arguments, which outlive the child's start; the null
    // below ends the list.
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    pid_t child = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        rusage usage{};
        int status = 0;
        // Reaps this one child and takes its own resource usage, so other children do not affect
        // the figures.
        wait4(child, &status, 0, &usage);
        // A child ended by a signal gives -1, as does one that could not be spawned.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Linux reports this peak in KiB, hence the factor of 1024.
        run.peakResidentBytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

uint64_t fileBytes(const std::string& path) {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(path, ignored);
    return ignored ? 0 : size;
}

} // namespace morvane::bench
