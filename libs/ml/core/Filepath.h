#pragma once

#include <string>

namespace OrvelQuorra {

/// A path held as UTF-8 text. Nothing normalises it: doubled separators, "." and ".." stay as written.
class Filepath {
public:
    /// The one separator that `append` writes and `parent_path` looks for: "/".
    static const std::string Separator;

    Filepath() = default;
    Filepath(const std::string& path) : m_path(path) {}

    /// The other path's text, after a separator unless this path is empty. Never inspects either text.
    Filepath& append(const Filepath& other);
    const char* c_str() const { return m_path.c_str(); }
    std::string getPathString() const { return m_path; }
    /// The text before the last separator; a path without one yields a copy of itself.
    Filepath parent_path() const;

private:
    std::string m_path;
};

} // namespace OrvelQuorra
