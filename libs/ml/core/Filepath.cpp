#include "libs/ml/core/Filepath.h"

namespace OrvelQuorra {

const std::string Filepath::Separator = "/";

Filepath& Filepath::append(const Filepath& other) {
    if (!m_path.empty()) m_path += Separator;
    m_path += other.m_path;
    return *this;
}

Filepath Filepath::parent_path() const {
    const size_t last = m_path.rfind(Separator);
    if (last == std::string::npos) return *this;
    return Filepath(m_path.substr(0, last));
}

} // namespace OrvelQuorra
