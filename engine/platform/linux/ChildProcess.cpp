/*
 * Starts programs, captures what they print and collects their exit codes. A start goes through
 * spawn, which uses posix_spawnp, or hands over to spawnLimited when the command sets resource
 * limits. The child writes into two memory files that can be read at any time, while it runs or
 * after. m_exitCode also records that the object is done with the process: wait sets it on
 * collecting the child, detach on passing it to a thread, and the destructor kills and collects a
 * child for which it is still empty.
 */
#include "engine/platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane::platform {

namespace {

// A child ended by a signal is reported as shells do it, 128 plus the signal's number: SIGKILL,
// number 9, gives 137.
constexpr int kSignalExitBase = 128;
constexpr int kUnknownExitCode = 255;
constexpr std::chrono::milliseconds kPollInterval{2};
constexpr uint64_t kMiB = uint64_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

std::string_view variableName(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

// A change NAME=value replaces the inherited entries of that name, NAME= sets it to an empty
// value, and a bare NAME removes it. Of several changes to one name the last wins.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        entries.emplace_back(*entry);
    for (const std::string& change : changes) {
        std::erase_if(entries, [&](const std::string& entry) { return variableName(entry) == variableName(change); });
        if (change != variableName(change)) entries.push_back(change);
    }
    return entries;
}

// The pointers borrow the strings' storage, so the texts must outlive the result and stay
// unchanged. The closing null is what the exec functions take as the end.
std::vector<char*> nullTerminated(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

void ChildProcess::Command::limitMemory(uint64_t bytes) {
    // AddressSanitizer reserves far more address space than the program uses, so its own runtime
    // is given a bound on resident memory instead. As a change to the environment, this replaces
    // an inherited ASAN_OPTIONS.
    if (kAddressSanitizer)
        environment.push_back("ASAN_OPTIONS=hard_rss_limit_mb=" + std::to_string(bytes / kMiB) + ":detect_leaks=0");
    else
        dataBytes = bytes;
}

ChildProcess::InputLimits ChildProcess::InputLimits::forFileSize(uint64_t bytes) {
    // A file of 10 MiB gets 70 seconds of processor time and 1 GiB plus 640 MiB of memory.
    return {.cpuSeconds = 60 + bytes / kMiB, .memoryBytes = (uint64_t{1} << 30) + 64 * bytes};
}

namespace {

bool hasLimits(const ChildProcess::Command& command) {
    return command.cpuSeconds.has_value() || command.dataBytes.has_value() || command.stackBytes.has_value();
}

/// The same as `spawn`, for a program that must run under resource limits from its first instruction on. The child
/// shares this process's memory until it runs the program, as `posix_spawn`'s does, so that starting it costs no copy
/// of this process's page tables however large it is: it calls only system calls, and takes no signal on this
/// process's handlers.
pid_t spawnLimited(const ChildProcess::Command& command, int output, int errorOutput) {
    // Kept in a local because the pointers in variables lead into it until the child has started
    // the program.
    const std::vector<std::string> environment = environmentWith(command.environment);
    std::vector<char*> arguments = nullTerminated(command.arguments);
    std::vector<char*> variables = nullTerminated(environment);
    rlimit cpu{}, data{}, stack{};
    // At the soft limit the system sends SIGXCPU, which a program may handle; at the hard limit,
    // one second later, it kills the process.
    if (command.cpuSeconds) cpu = {*command.cpuSeconds, *command.cpuSeconds + 1};
    if (command.dataBytes) data = {*command.dataBytes, *command.dataBytes};
    if (command.stackBytes && ::getrlimit(RLIMIT_STACK, &stack) == 0)
        stack.rlim_cur = std::min<rlim_t>(*command.stackBytes, stack.rlim_max);
    // Prepared here, for the child must not allocate.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return 0;
    // Blocked across vfork so that no handler runs in the child while it shares this memory; the
    // child restores the mask only after it has reset the handlers.
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    // This thread is held until the child runs the program or exits, so the locals that the child
    // reads stay valid.
    const pid_t id = ::vfork();
    if (id == 0) {
        // The child's handlers are its own: those of this process would run on its memory.
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction action{};
            // Ignored signals are left ignored, which the new program inherits. Numbers that
            // sigaction refuses are skipped.
            if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_DFL &&
                action.sa_handler != SIG_IGN) {
                action.sa_handler = SIG_DFL;
                ::sigaction(signal, &action, nullptr);
            }
        }
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        // A descriptor that already is its standard one keeps it across the program's start.
        const auto redirect = [](int from, int to) { from == to ? ::fcntl(to, F_SETFD, 0) : ::dup2(from, to); };
        redirect(null, STDIN_FILENO);
        redirect(output >= 0 ? output : null, STDOUT_FILENO);
        redirect(errorOutput >= 0 ? errorOutput : null, STDERR_FILENO);
        // Put in place before close_range, which then closes the descriptors above the last one
        // kept.
        if (command.passedDescriptor == ChildProcess::kPassedDescriptor)
            ::fcntl(command.passedDescriptor, F_SETFD, 0);
        else if (command.passedDescriptor >= 0)
            ::dup2(command.passedDescriptor, ChildProcess::kPassedDescriptor);
        ::close_range(command.passedDescriptor >= 0 ? ChildProcess::kPassedDescriptor + 1 : STDERR_FILENO + 1, ~0u, 0);
        // _exit skips the exit handlers and stream flushing, which would act on the parent's
        // memory. The parent already has an id by then, so a failure from here on shows as exit
        // code 127 in wait and not as a failed start.
        if (!command.workingDirectory.empty() && ::chdir(command.workingDirectory.c_str()) != 0) ::_exit(127);
        if ((command.cpuSeconds && ::setrlimit(RLIMIT_CPU, &cpu) != 0) ||
            (command.dataBytes && ::setrlimit(RLIMIT_DATA, &data) != 0) ||
            (command.stackBytes && stack.rlim_max != 0 && ::setrlimit(RLIMIT_STACK, &stack) != 0))
            ::_exit(127);
        ::execve(arguments[0], arguments.data(), variables.data());
        ::_exit(127);
    }
    // Saved because restoring the mask and closing the descriptor may overwrite the error of
    // vfork.
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(null);
    errno = error;
    return id > 0 ? id : 0;
}

/// The child's id, or 0. An output without a descriptor is dropped.
pid_t spawn(const ChildProcess::Command& command, int output, int errorOutput, short flags) {
    // This path runs the first argument as a path, whereas posix_spawnp below searches PATH for a
    // name without a slash.
    if (hasLimits(command)) return spawnLimited(command, output, errorOutput);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The input is always /dev/null, so a child that reads it sees the end at once and does not
    // take this process's input.
    for (const auto [source, stream] :
         {std::pair{output, STDOUT_FILENO}, {errorOutput, STDERR_FILENO}, {-1, STDIN_FILENO}}) {
        if (source >= 0)
            posix_spawn_file_actions_adddup2(&actions, source, stream);
        else
            posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_RDWR, 0);
    }
    if (command.passedDescriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, command.passedDescriptor, ChildProcess::kPassedDescriptor);
    // The actions run in the order they were added: closing comes after the copies, whose sources
    // may lie in the closed range. The directory changes last, so a relative program path with a
    // slash is resolved in the new one.
    posix_spawn_file_actions_addclosefrom_np(
        &actions, command.passedDescriptor >= 0 ? ChildProcess::kPassedDescriptor + 1 : STDERR_FILENO + 1);
    if (!command.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, command.workingDirectory.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, flags);

    pid_t id = 0;
    // The temporary argument and environment lists live until the end of this full expression,
    // which covers the call.
    const int error = posix_spawnp(&id, command.arguments.at(0).c_str(), &actions, &attributes,
                                   nullTerminated(command.arguments).data(),
                                   nullTerminated(environmentWith(command.environment)).data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error and need not set errno. Stored after the cleanup, which could
    // otherwise change it.
    errno = error;
    return error == 0 ? id : 0;
}

void reap(pid_t id) {
    // An interrupted wait is repeated; another error, such as there being no such child, ends the
    // loop.
    while (::waitpid(id, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string contentOf(int descriptor) {
    struct stat status{};
    if (::fstat(descriptor, &status) != 0) return {};
    std::string content(static_cast<size_t>(status.st_size), '\0');
    // The child's descriptor shares its file offset with this one, so a plain read would move the
    // place where the child writes next; pread leaves it. A failed read gives an empty text, a
    // short one is cut to what arrived.
    content.resize(static_cast<size_t>(std::max<ssize_t>(::pread(descriptor, content.data(), content.size(), 0), 0)));
    return content;
}

} // namespace

// The outputs go to files in memory: unlike a pipe, they never stall a child that nobody is reading from.
ChildProcess::ChildProcess()
    : m_output(::memfd_create("output", MFD_CLOEXEC)), m_errorOutput(::memfd_create("errors", MFD_CLOEXEC)) {}

ChildProcess::~ChildProcess() {
    // Once an exit code is set the id may already belong to another process, so it must not be
    // signalled. SIGKILL cannot be caught, which lets reap block without a time limit.
    if (m_id != 0 && !m_exitCode) {
        ::kill(m_id, SIGKILL);
        reap(m_id);
    }
    for (const int descriptor : {m_output, m_errorOutput}) {
        if (descriptor >= 0) ::close(descriptor);
    }
}

std::unique_ptr<ChildProcess> ChildProcess::start(const Command& command) {
    std::unique_ptr<ChildProcess> child(new ChildProcess);
    // Returning here destroys the object, which closes whichever file was opened; its id is still
    // 0, so nothing is killed.
    if (child->m_output < 0 || child->m_errorOutput < 0) return nullptr;
    child->m_id = spawn(command, child->m_output, child->m_errorOutput, 0);
    return child->m_id != 0 ? std::move(child) : nullptr;
}

bool ChildProcess::isRunnable(const std::string& program) {
    struct stat status{};
    // The check for a regular file matters because a directory with search permission passes the
    // X_OK test too.
    return ::stat(program.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(program.c_str(), X_OK) == 0;
}

bool ChildProcess::startDetached(const Command& command) {
    const pid_t id = spawn(command, -1, -1, POSIX_SPAWN_SETSID);
    // Someone has to collect the child when it ends, or it stays a zombie for as long as this
    // process runs.
    if (id != 0) std::thread(reap, id).detach();
    return id != 0;
}

void ChildProcess::detach() {
    if (m_id == 0 || m_exitCode) return;
    std::thread(reap, m_id).detach();
    // Not the child's real code: it marks the object as finished, so that the destructor lets the
    // child live and wait returns 0 at once.
    m_exitCode = 0;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_exitCode) {
        int status = 0;
        // Asked before the deadline is checked, so a timeout of zero still notices a child that
        // has ended. A result of 0 means that it is still running. The loop stops asking once a
        // code is stored, as a child can be collected only once.
        const pid_t ended = ::waitpid(m_id, &status, WNOHANG);
        if (ended == m_id)
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalExitBase + WTERMSIG(status);
        else if (ended < 0)
            m_exitCode = kUnknownExitCode;
        else if (std::chrono::steady_clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(kPollInterval);
    }
    return m_exitCode;
}

std::string ChildProcess::output() const {
    return contentOf(m_output);
}

std::string ChildProcess::errorOutput() const {
    return contentOf(m_errorOutput);
}

} // namespace morvane::platform
