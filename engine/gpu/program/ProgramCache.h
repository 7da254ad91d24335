#pragma once

#include <mutex>

#include "engine/core/StringMap.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/shader/ProgramFile.h"

namespace morvane {

/// The tables behind `ProgramRegistry`: the parsed files, their programs by name, and the techniques compiled from
/// them. Any thread may call, and the lock is never held while compiling.
class ProgramCache {
public:
    using FileRef = std::shared_ptr<const ProgramFile>;

    /// Compiles through `registry`, which owns it.
    explicit ProgramCache(ProgramRegistry& registry) : m_registry(registry) {}

    /// A program name that is taken stays with its first file.
    void addFile(const FileRef& file);
    std::vector<FileRef> files() const;

    const ShaderTechnique* findTechnique(std::string_view name, const ProgramOptions& options,
                                         const VertexFormatList& vertexFormats);
    const ComputeTechnique* findComputeTechnique(std::string_view name);

    /// Puts `file` in the place of its older version, and rebuilds in place all that was requested of its programs.
    /// False, with nothing changed, when one of those does not compile.
    bool replaceFile(const FileRef& file);

private:
    /// Keeps its file alive, so that a reload cannot pull it from under a compilation.
    struct Definition {
        FileRef file;
        const slpp::ProgramDefinition* program = nullptr;
    };

    struct Request {
        ProgramOptions options;
        VertexFormatList vertexFormats;

        auto operator<=>(const Request&) const = default;
        Request withoutOverrides() const { return {{.defines = options.defines}, vertexFormats}; }
    };

    /// All that has been compiled under one program name.
    struct Techniques {
        /// A request with overrides sorts after the same one without.
        std::map<Request, std::unique_ptr<ShaderTechnique>> graphics;
        std::unique_ptr<ComputeTechnique> compute;
    };

    // These need the lock, and those that take it let go of it while they compile.
    std::optional<Definition> findDefinition(std::string_view name, bool isCompute) const;
    bool isCurrent(const Definition& definition) const;
    const ShaderTechnique* findBaseTechnique(std::unique_lock<std::mutex>& lock, std::string_view name,
                                             const Request& request);
    bool isRebuilt(const slpp::ProgramDefinition& program, const Techniques& rebuilt);
    bool rebuild(std::unique_lock<std::mutex>& lock, const Definition& definition, Techniques& rebuilt);
    void publish(const FileRef& file, std::vector<Techniques>& rebuilt);
    void adoptGraphics(const std::string& name, Techniques& rebuilt);
    void adoptCompute(const std::string& name, Techniques& rebuilt);

    ProgramRegistry& m_registry;
    mutable std::mutex m_mutex;
    std::map<Path, FileRef> m_files;
    StringMap<Definition> m_definitions;
    StringMap<Techniques> m_techniques;
};

} // namespace morvane
