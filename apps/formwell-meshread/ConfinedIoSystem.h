#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <assimp/DefaultIOSystem.h>

/// The path of a URI reference: what comes before its query ("?") or fragment ("#"), which name no part of a file.
std::string_view uriPath(std::string_view uri);

/// The text with its percent-encoded octets decoded, as RFC 3986 reads a URI reference; a "%" without two hexadecimal
/// digits after it stays as it is. None when an octet decodes to NUL, which no file name holds.
std::optional<std::string> percentDecoded(std::string_view text);

/// assimp's file access for one input file: only regular files inside the input's folder open, so that a path that the
/// file names (a buffer, a material library) reaches nothing else, and a FIFO or a device cannot stall the reader.
/// A glTF file names its buffers and images by URI, which are decoded before they are checked. Every refusal is printed
/// once on the error output, naming the path. One thread.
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
    /// The file name of the latest refusal as the reader asked for it, which its own error names.
    const std::string& refusedName() const { return m_refusedName; }
    /// Whether the input names the files it needs by URI.
    bool namesByUri() const { return m_namesByUri; }
    /// Opening the input gives `bytes` from now on, in place of its file's.
    void replaceInput(std::string bytes) { m_inputBytes = std::move(bytes); }

private:
    /// An OBJ file's "mtllib a.mtl b.mtl" names several material libraries on one line, which the reader asks for as
    /// one name: those of them that may be read open as one stream that holds each in turn. Null when `path` is no
    /// such list, or none of its libraries may be read.
    Assimp::IOStream* openLibraries(const std::string& path);
    bool readable(const std::string& path) const;
    /// The file that a reader asks for by `file`: a URI after the input's folder is decoded. None for a name that
    /// decodes to no file name.
    std::optional<std::string> fileOnDisk(const char* file) const;

    std::string m_input;
    std::optional<std::string> m_inputBytes;
    /// The input's path up to its last separator, which glTF readers put before the URIs of the files it names.
    std::string m_uriBase;
    bool m_namesByUri = false;
    bool m_isObj = false;
    /// The material library that the OBJ reader asks for when the one that the file names is missing: the input with
    /// "mtl" in place of the last three letters of its name.
    std::string m_fallbackLibrary;
    /// The input's folder, as `usd::assetBoundOf` gives it.
    std::string m_bound;
    mutable std::string m_refusal;
    mutable std::string m_refusedName;
    mutable std::set<std::string> m_reported;
};
