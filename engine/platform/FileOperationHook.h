#pragma once

#include <functional>
#include <string_view>

namespace morvane::platform {

/// The operations by which the program changes what is on the disk.
/// `ReadDirectory` is the step of a listing to its next entry.
enum class FileOperation { Create, Write, Sync, Close, Rename, Remove, CreateDirectory, ReadDirectory };

/// While it lives, its function is asked before every file operation, on the operation's thread but never on two at
/// once. An answer of false makes the operation fail as on a full disk. One hook at a time.
class FileOperationHook {
public:
    using Function = std::function<bool(FileOperation operation, std::string_view path)>;

    explicit FileOperationHook(Function function);
    ~FileOperationHook();
    FileOperationHook(const FileOperationHook&) = delete;
    FileOperationHook& operator=(const FileOperationHook&) = delete;

    /// Whether the operation may go ahead. A refusal sets the thread's last error.
    static bool permits(FileOperation operation, std::string_view path);

private:
    Function m_function;
};

} // namespace morvane::platform
