#pragma once

#include <set>
#include <string>
#include <string_view>

#include <assimp/DefaultIOSystem.h>

/// assimp's file access for one input file: only regular files inside the input's folder open, so that a path that the
/// file names (a buffer, a material library) reaches nothing else, and a FIFO or a device cannot stall the reader.
/// Every refusal is printed once on the error output, naming the path. One thread.
class ConfinedIoSystem : public Assimp::DefaultIOSystem {
public:
    explicit ConfinedIoSystem(const std::string& input);

    bool Exists(const char* file) const override;
    Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;

    /// Whether `path` may be read: a regular file inside the input's folder, links followed. Otherwise prints why,
    /// calling it `what`, and keeps that as `refusal`.
    bool admits(const std::string& path, std::string_view what) const;
    /// The reason of the latest refusal; empty when there was none.
    const std::string& refusal() const { return m_refusal; }

private:
    bool readable(const std::string& path) const;

    /// The input's folder, as `usd::assetBoundOf` gives it.
    std::string m_bound;
    mutable std::string m_refusal;
    mutable std::set<std::string> m_reported;
};
