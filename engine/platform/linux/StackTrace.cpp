/*
 * Turns the calling thread's stack into text through libbacktrace, one line per frame with the
 * function and, where debug information has it, the source file and line. The walk first gathers
 * bare addresses; each is then looked up in the symbol table for its name and in the debug
 * information for its line. Frames without a name also go to the caller's list with the reason.
 * One symbol state, made at the first walk, serves later ones under a lock.
 */
#include "engine/platform/StackTrace.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <backtrace.h>
#include <cxxabi.h>

#include "engine/platform/SystemInfo.h"

namespace morvane {

namespace {

constexpr size_t kMaxFrames = 64;

// For the calls whose failure just leaves the trace shorter or without source lines.
void ignoreError(void*, const char*, int) {}

/// The zero return address above a thread's outermost function. The unwinder reports a return address as the byte
/// before it, so this one arrives as the largest address.
bool isEndOfStack(uintptr_t address) {
    return address == 0 || address == UINTPTR_MAX;
}

using DemangledName = std::unique_ptr<char, void (*)(void*)>;

// The result comes from `malloc`, hence `std::free`. It is null for a name that is not a mangled
// one, which callers test.
DemangledName demangled(const char* name) {
    return {abi::__cxa_demangle(name, nullptr, nullptr, nullptr), std::free};
}

/// Empty when no symbol covers the address; `failure` then says why, when the symbol tables could not be read.
std::string symbolNameAt(backtrace_state* symbols, uintptr_t address, std::string& failure) {
    struct Lookup {
        std::string name;
        std::string& failure;
    } lookup{.failure = failure};
    const auto receive = [](void* result, uintptr_t, const char* symbol, uintptr_t, uintptr_t) {
        if (symbol) static_cast<Lookup*>(result)->name = symbol;
    };
    const auto fail = [](void* result, const char* message, int code) {
        std::string& failure = static_cast<Lookup*>(result)->failure;
        failure = message;
        // A positive code is an errno value. Others, such as -1 for missing debug information,
        // have no system text.
        if (code > 0) failure += ": " + platform::formatWin32Error(code);
    };
    backtrace_syminfo(symbols, address, receive, fail, &lookup);
    // C functions such as `main` carry no `_Z` prefix and keep their plain name.
    if (lookup.name.empty() || !lookup.name.starts_with("_Z")) return lookup.name;
    if (const DemangledName text = demangled(lookup.name.c_str())) return text.get();
    return "Failed demangle " + lookup.name;
}

std::string sourceLineAt(backtrace_state* symbols, uintptr_t address) {
    std::string text;
    // Inlined calls come first, so the last answer is the line in the named function.
    const auto receive = [](void* result, uintptr_t, const char* file, int line, const char*) {
        if (file) {
            const std::string path = file;
            *static_cast<std::string*>(result) =
                "  " + path.substr(path.rfind('/') + 1) + '(' + std::to_string(line) + ')';
        }
        // Zero asks for the next answer; another value would end the lookup at the innermost
        // inlined call.
        return 0;
    };
    backtrace_pcinfo(symbols, address, receive, ignoreError, &text);
    return text;
}

} // namespace

// `skip` counts real frames, so inlining this function would shift which one comes first.
[[gnu::noinline]] std::string platform::walkStack(int skip, std::vector<UnnamedFrame>& unnamed) {
    static constinit std::mutex mutex;
    const std::lock_guard lock(mutex);
    // Created with threading off, so the lock above has to cover every use of it.
    static backtrace_state* const symbols = backtrace_create_state(nullptr, false, ignoreError, nullptr);
    if (!symbols) return "Unable to initialize symbol handler";

    std::vector<uintptr_t> addresses;
    const auto collect = [](void* result, uintptr_t address) {
        auto& collected = *static_cast<std::vector<uintptr_t>*>(result);
        collected.push_back(address);
        // Collects up to 65 addresses. The 65th is not printed; it tells the loop below that the
        // stack is deeper than 64.
        return collected.size() > kMaxFrames ? 1 : 0;
    };
    backtrace_simple(symbols, skip, collect, ignoreError, &addresses);

    std::string trace;
    for (size_t frame = 0; frame < addresses.size(); ++frame) {
        if (frame == kMaxFrames) return trace + " MAX STACK DEPTH REACHED.";
        if (isEndOfStack(addresses[frame])) {
            trace += "(No Symbols: PC == 0)\n";
            continue;
        }
        std::string failure;
        std::string name = symbolNameAt(symbols, addresses[frame], failure);
        if (name.empty()) {
            unnamed.push_back({addresses[frame], failure.empty() ? "no symbol covers the address" : failure});
            name = "<couldn't map PC to fn name>";
        }
        trace += name + sourceLineAt(symbols, addresses[frame]) + '\n';
        // What lies beyond `main` is the C library's startup code.
        if (name == "main") break;
    }
    return trace;
}

std::string platform::demangle(const char* name) {
    const DemangledName text = demangled(name);
    return text ? text.get() : name;
}

} // namespace morvane
