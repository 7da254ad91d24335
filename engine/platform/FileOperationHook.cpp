/*
 * Lets one installed function veto file operations: `permits` finds it through a process-wide
 * pointer and calls it under a mutex shared with the destructor.
 */
#include "engine/platform/FileOperationHook.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

namespace morvane::platform {

namespace {

constinit std::atomic<const FileOperationHook*> installedHook{nullptr};

// Recursive, because a hook may log or write files itself.
std::recursive_mutex& hookMutex() {
    // Never deleted, so that file operations during static destruction can still lock it.
    static auto& mutex = *new std::recursive_mutex;
    return mutex;
}

} // namespace

FileOperationHook::FileOperationHook(Function function) : m_function(std::move(function)) {
    installedHook = this;
}

FileOperationHook::~FileOperationHook() {
    // Waits for a call running on another thread, which still uses `m_function`.
    const std::lock_guard lock(hookMutex());
    installedHook = nullptr;
}

bool FileOperationHook::permits(FileOperation operation, std::string_view path) {
    if (!installedHook) return true;
    const std::lock_guard lock(hookMutex());
    // Read again under the lock, since the hook may have gone after the unlocked test.
    const FileOperationHook* hook = installedHook;
    if (!hook || hook->m_function(operation, path)) return true;
    errno = ENOSPC;
    return false;
}

} // namespace morvane::platform
