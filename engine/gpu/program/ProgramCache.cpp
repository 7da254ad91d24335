/*
 * Finds compiled techniques by program name and request, compiles the ones still missing, and
 * swaps in new code when a file is reloaded. One mutex guards the files, definitions and
 * techniques, but it is released during compilation, so a lookup checks that a result is still
 * current before storing it. A reload collects its results apart from the live techniques and
 * publishes them in a single locked step, or leaves the live ones as they are if a program fails.
 * Techniques already handed out keep their address, since a reload swaps only their contents.
 */
#include "engine/gpu/program/ProgramCache.h"

#include <set>

#include "engine/core/Log.h"

namespace morvane {

namespace {

// Runs the work without the mutex and takes it again before returning. Anything the caller read
// earlier may have changed by then, and references into m_techniques must survive insertions by
// other threads.
template <class Work>
auto unlocked(std::unique_lock<std::mutex>& lock, Work work) {
    lock.unlock();
    auto result = work();
    lock.lock();
    return result;
}

} // namespace

void ProgramCache::addFile(const FileRef& file) {
    const std::scoped_lock lock(m_mutex);
    // A path that is already known is ignored as a whole; new contents for it go through
    // replaceFile.
    if (!m_files.emplace(file->path(), file).second) return;
    for (const slpp::ProgramDefinition& program : file->programs) {
        // The first definition of a name stays in force. The stored pointer leads into the file's
        // program list, which must not be moved while the definition is in use.
        const auto [entry, isNew] = m_definitions.try_emplace(program.name, Definition{file, &program});
        if (!isNew) {
            logWarning("Duplicate program definition: {} (in {} and {})", program.name, file->path(),
                       entry->second.file->path());
        }
    }
}

std::vector<ProgramCache::FileRef> ProgramCache::files() const {
    const std::scoped_lock lock(m_mutex);
    std::vector<FileRef> files;
    for (const auto& [path, file] : m_files)
        files.push_back(file);
    return files;
}

// The caller must hold m_mutex. A copy is returned because the map entry may be replaced during
// compilation.
std::optional<ProgramCache::Definition> ProgramCache::findDefinition(std::string_view name, bool isCompute) const {
    const auto found = m_definitions.find(name);
    if (found == m_definitions.end()) {
        logSevere("Cannot find program: {}", name);
    } else if (found->second.program->isCompute == isCompute) {
        return found->second;
    } else if (isCompute) {
        logSevere("Program '{}' is graphics, not compute", name);
    } else {
        logSevere("Program '{}' is compute, not graphics", name);
    }
    return std::nullopt;
}

// The address decides, not the name: a reload points the name at a ProgramDefinition in the new
// file.
bool ProgramCache::isCurrent(const Definition& definition) const {
    const auto found = m_definitions.find(definition.program->name);
    return found != m_definitions.end() && found->second.program == definition.program;
}

const ShaderTechnique* ProgramCache::findTechnique(std::string_view name, const ProgramOptions& options,
                                                   const VertexFormatList& vertexFormats) {
    const Request request{options, vertexFormats};
    std::unique_lock lock(m_mutex);
    // The variant is built from the base technique, so that one must exist first. This call also
    // guarantees the m_techniques entry that is looked up below.
    const ShaderTechnique* base = findBaseTechnique(lock, name, request.withoutOverrides());
    if (!base || options.overrides.empty()) return base;

    std::unique_ptr<ShaderTechnique>& variant = m_techniques.find(name)->second.graphics[request];
    if (!variant) variant = m_registry.getSamplerVariant(*base, options.overrides);
    return variant.get();
}

// When two threads compile one technique, the first to finish stores it. What a reload has overtaken is compiled again.

const ShaderTechnique* ProgramCache::findBaseTechnique(std::unique_lock<std::mutex>& lock, std::string_view name,
                                                       const Request& request) {
    auto& cached = m_techniques[std::string(name)].graphics;
    while (!cached.contains(request)) {
        const std::optional<Definition> definition = findDefinition(name, false);
        if (!definition) return nullptr;
        auto technique = unlocked(lock, [&] {
            return m_registry.createTechnique(*definition->file, *definition->program, request.vertexFormats);
        });
        if (!technique) return nullptr;
        // An already stored technique is left alone by try_emplace, as its pointer may be in use
        // by another caller.
        if (isCurrent(*definition)) cached.try_emplace(request, std::move(technique));
    }
    return cached.at(request).get();
}

const ComputeTechnique* ProgramCache::findComputeTechnique(std::string_view name) {
    std::unique_lock lock(m_mutex);
    std::unique_ptr<ComputeTechnique>& cached = m_techniques[std::string(name)].compute;
    while (!cached) {
        const std::optional<Definition> definition = findDefinition(name, true);
        if (!definition) return nullptr;
        auto technique =
            unlocked(lock, [&] { return m_registry.compileComputeTechnique(*definition->file, *definition->program); });
        if (!technique) return nullptr;
        if (!cached && isCurrent(*definition)) cached = std::move(technique);
    }
    return cached.get();
}

bool ProgramCache::replaceFile(const FileRef& file) {
    // Declared before the lock and so destroyed after it: the old code that publish swaps in here
    // is released with the mutex free.
    std::vector<Techniques> rebuilt(file->programs.size());
    std::unique_lock lock(m_mutex);

    // Other threads may add techniques during any compilation, so after each the search starts over.
    for (size_t i = 0; i < rebuilt.size();) {
        const slpp::ProgramDefinition& program = file->programs[i];
        if (isRebuilt(program, rebuilt[i])) {
            ++i;
        } else if (rebuild(lock, {file, &program}, rebuilt[i])) {
            // With programs A and B, compiling B leads back to A, where only requests added
            // meanwhile are compiled. The loop thus ends only after checking every program without
            // releasing the lock, and publish sees the same state.
            i = 0;
        } else {
            logWarning("Shader '{}' doesn't compile, skipping hot-reload of '{}'", program.name,
                       file->path().relative());
            return false;
        }
    }
    publish(file, rebuilt);
    return true;
}

bool ProgramCache::isRebuilt(const slpp::ProgramDefinition& program, const Techniques& rebuilt) {
    const Techniques& live = m_techniques[program.name];
    // A program without live techniques needs no rebuild. For graphics, comparing sizes is enough
    // because the rebuilt requests are taken from the live ones, which are never removed.
    return program.isCompute ? !live.compute || rebuilt.compute : live.graphics.size() == rebuilt.graphics.size();
}

bool ProgramCache::rebuild(std::unique_lock<std::mutex>& lock, const Definition& definition, Techniques& rebuilt) {
    const ProgramFile& file = *definition.file;
    const slpp::ProgramDefinition& program = *definition.program;
    if (program.isCompute) {
        rebuilt.compute = unlocked(lock, [&] { return m_registry.compileComputeTechnique(file, program); });
        return rebuilt.compute != nullptr;
    }

    // The requests are copied under the lock, since the live map may change while the work below
    // runs.
    std::vector<Request> missing;
    for (const auto& [request, technique] : m_techniques[program.name].graphics) {
        if (!rebuilt.graphics.contains(request)) missing.push_back(request);
    }
    return unlocked(lock, [&] {
        for (const Request& request : missing) {
            const ProgramOverrides& overrides = request.options.overrides;
            // A variant is made from its rebuilt base, so the base must come before it in the list
            // or be rebuilt already.
            auto technique = overrides.empty() ? m_registry.createTechnique(file, program, request.vertexFormats)
                                               : m_registry.getSamplerVariant(
                                                     *rebuilt.graphics.at(request.withoutOverrides()), overrides);
            if (!technique) return false;
            rebuilt.graphics[request] = std::move(technique);
        }
        return true;
    });
}

void ProgramCache::publish(const FileRef& file, std::vector<Techniques>& rebuilt) {
    FileRef& stored = m_files[file->path()];
    // Must run before the stored file is overwritten, as it finds the old definitions by their
    // file. It also drops programs that the new version no longer has.
    std::erase_if(m_definitions, [&](const auto& entry) { return entry.second.file == stored; });
    stored = file;
    for (const slpp::ProgramDefinition& program : file->programs)
        m_definitions[program.name] = {file, &program};
    // The graphics techniques take their new code first, then the compute ones, each in the file's order.
    for (size_t i = 0; i < rebuilt.size(); ++i)
        adoptGraphics(file->programs[i].name, rebuilt[i]);
    for (size_t i = 0; i < rebuilt.size(); ++i)
        adoptCompute(file->programs[i].name, rebuilt[i]);
}

void ProgramCache::adoptGraphics(const std::string& name, Techniques& rebuilt) {
    if (rebuilt.graphics.empty()) return;
    Techniques& live = m_techniques[name];
    // Requests that differ only in vertex formats or overrides count once here.
    std::set<decltype(ProgramOptions::defines)> defineMaps;
    size_t permutations = 0;
    for (const auto& [request, technique] : rebuilt.graphics) {
        live.graphics.at(request)->swapContents(*technique);
        defineMaps.insert(request.options.defines);
        permutations += technique->permutationCount();
    }
    logInfo("Reloaded {} [{} definitions permutations][{} permutations].", name, defineMaps.size(), permutations);
}

void ProgramCache::adoptCompute(const std::string& name, Techniques& rebuilt) {
    if (!rebuilt.compute) return;
    // The live technique exists, since a compute program is rebuilt only when it has one.
    m_techniques[name].compute->swapContents(*rebuilt.compute);
    logInfo("Reloaded {} [{} permutations].", name, rebuilt.compute->permutationCount());
}

} // namespace morvane
