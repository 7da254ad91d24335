#pragma once

#include "engine/core/async/Future.h"
#include "engine/gpu/program/BindingSlotRegistry.h"
#include "engine/gpu/program/ProgramOptions.h"
#include "engine/gpu/program/Technique.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace morvane {

class Path;
class ProgramCache;
class RenderDevice;
struct ProgramFile;

namespace slpp {
struct PermutationRequest;
struct ProgramDefinition;
struct ProgramReflection;
} // namespace slpp

/// Owns every shader program. Technique files (docs/techniques.md) are parsed at start-up and compiled at their first
/// request, from any thread. A request that fails logs why and gives null; any other pointer stays valid for the
/// registry's life.
class ProgramRegistry {
public:
    explicit ProgramRegistry(RenderDevice& device);
    /// Waits for the asynchronous requests that are still running.
    ~ProgramRegistry();

    /// Only files loaded afterwards see it. Main thread, while nothing is being loaded.
    void setGlobalDefine(std::string name, std::string value);
    /// Parses every technique file below `folder`, and starts to watch the folder of generated includes. Main thread.
    void loadPrograms(const Path& folder);

    const ShaderTechnique* _findTechnique(std::string_view name, const ProgramOptions& options,
                                          const VertexFormatList& vertexFormats);
    const ComputeTechnique* _findComputeTechnique(std::string_view name);

    const ShaderTechnique* getShaderProgramWithBranches(std::string_view name, const VertexFormat* format = nullptr);
    /// The one program of a technique without branches.
    const ShaderProgram* getShaderProgram(std::string_view name, const VertexFormat* format = nullptr);
    const ComputeProgram* getComputeProgram(std::string_view name);

    // The same lookups on the thread pool.
    Future<const ShaderTechnique*> loadShaderTechnique(std::string name, const VertexFormat* format = nullptr);
    Future<const ShaderProgram*> loadShaderProgram(std::string name);
    Future<const ComputeProgram*> loadComputeTechnique(std::string name);

    /// Rebuilds, in place, what was requested from the files that depend on `changed`: on that very path, the letters'
    /// case aside, or with `fromWatcher` on any file of the same stem. A file that no longer compiles keeps its
    /// programs and ends the reload. A generated include that the watch reports with the text that the last reload of
    /// it read rebuilds nothing: a caller that writes one reloads at once, and the watch then sees that same write. No
    /// other thread may be recording with the programs concerned.
    void reloadProgram(const Path& changed, bool fromWatcher);

    BindingSlotRegistry& bindingSlots() { return m_bindingSlots; }

    // Compilation of program definitions into techniques, their permutations in parallel. Any thread may call, and
    // the registry's tables are not touched. A technique is null when any of its permutations fails.
    std::unique_ptr<ShaderTechnique> createTechnique(const ProgramFile& file, const slpp::ProgramDefinition& definition,
                                                     const VertexFormatList& vertexFormats);
    std::unique_ptr<ComputeTechnique> compileComputeTechnique(const ProgramFile& file,
                                                              const slpp::ProgramDefinition& definition);
    /// A copy with other samplers or without culling. It shares the compiled code of `base`.
    std::unique_ptr<ShaderTechnique> getSamplerVariant(const ShaderTechnique& base, const ProgramOverrides& overrides);

private:
    std::optional<ShaderProgram> createShaderProgram(const slpp::PermutationRequest& request);
    std::optional<ComputeProgram> createComputeProgram(const slpp::PermutationRequest& request);
    BindingTables collectBindings(std::string_view program, const slpp::ProgramReflection& reflection);

    template <class Lookup>
    auto lookUpOnPool(Lookup lookup);
    void watchGeneratedIncludes();
    /// Whether the watch reports a generated include whose text the last reload of it read; notes the text otherwise.
    bool isReloadedAlready(const Path& generated, bool fromWatcher);

    RenderDevice& m_device;
    BindingSlotRegistry m_bindingSlots;
    std::unique_ptr<ProgramCache> m_cache;
    std::vector<std::pair<std::string, std::string>> m_globalDefines;
    /// The text of each generated include when it was last reloaded, or none for a file that was gone then.
    std::map<Path, std::optional<std::string>> m_reloadedIncludes;
    std::mutex m_reloadedIncludesMutex;
    /// The directory watch cannot be removed, and reaches the registry only while this lives.
    std::shared_ptr<ProgramRegistry*> m_watchTarget;

    std::mutex m_lookupsMutex;
    std::condition_variable m_lookupsDone;
    int m_runningLookups = 0;
};

} // namespace morvane
