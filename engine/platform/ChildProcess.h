#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane::platform {

/// Another program, started from an argument vector with no shell in between.
class ChildProcess {
public:
    static constexpr int kPassedDescriptor = 3;

    struct Command {
        /// The first one is the program, which is looked up in `PATH` unless limits are given: then it must be a
        /// path.
        std::vector<std::string> arguments;
        /// Entries "NAME=value" that are laid over this process's environment. "NAME" alone removes a variable.
        std::vector<std::string> environment;
        /// Empty for this process's own.
        std::string workingDirectory;
        /// Seconds of processor time after which the system ends the program; none for no limit.
        std::optional<uint64_t> cpuSeconds;
        /// Bytes of data segment and mappings that the program may hold; none for no limit.
        std::optional<uint64_t> dataBytes;
        /// Bytes that the program's stack may grow to, which are also the default size of the threads that it starts;
        /// none for this process's limit. Never more than the system lets this process raise it to.
        std::optional<uint64_t> stackBytes;
        /// A descriptor of this process that the program finds as its descriptor 3 (`kPassedDescriptor`); -1 for none.
        int passedDescriptor = -1;

        /// Limits the program's memory to `bytes`: through `dataBytes`, or, in a build with the address sanitizer,
        /// whose shadow memory an address-space limit would break, through the sanitizer's limit on resident memory.
        void limitMemory(uint64_t bytes);
    };

    /// What a program that reads one file from outside may spend on it: 60 s of processor time and 1 GiB of memory,
    /// plus 1 s for each MiB of the file and 64 bytes for each of its bytes.
    struct InputLimits {
        uint64_t cpuSeconds = 0;
        uint64_t memoryBytes = 0;

        static InputLimits forFileSize(uint64_t bytes);
    };

    /// Null on failure, with its cause in the last error.
    static std::unique_ptr<ChildProcess> start(const Command& command);
    /// For a program that may outlive this one. Its output is dropped.
    static bool startDetached(const Command& command);
    /// Whether `program`, a path, names a file that this process may run.
    static bool isRunnable(const std::string& program);

    /// Kills the program if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int id() const { return m_id; }

    /// Lets the program outlive this object, and this process; it is reaped when it ends.
    void detach();

    /// The exit code, or 128 plus the signal that ended the program; nothing while it still runs.
    std::optional<int> wait(std::chrono::milliseconds timeout = {});

    /// What it has written so far.
    std::string output() const;
    std::string errorOutput() const;

private:
    ChildProcess();

    int m_id = 0;
    int m_output;
    int m_errorOutput;
    std::optional<int> m_exitCode;
};

} // namespace morvane::platform
