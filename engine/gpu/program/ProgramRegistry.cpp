#include "engine/gpu/program/ProgramRegistry.h"

#include <algorithm>

#include "engine/core/DirectoryWatch.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/gpu/program/ProgramCache.h"
#include "engine/shader/ShaderDump.h"
#include "engine/shader/preprocessor/Preprocessor.h"

namespace morvane {

namespace {

template <class Program>
const Program* standaloneProgram(const Technique<Program>* technique) {
    if (!technique) return nullptr;
    if (technique->permutationCount() != 1) {
        logWarning("Technique '{}' has {} permutations but using as standalone program", technique->name(),
                   technique->permutationCount());
    }
    return technique->findPermutation();
}

} // namespace

ProgramRegistry::ProgramRegistry(RenderDevice& device)
    : m_cache(std::make_unique<ProgramCache>(device, m_bindingSlots)) {}

ProgramRegistry::~ProgramRegistry() {
    std::unique_lock lock(m_lookupsMutex);
    m_lookupsDone.wait(lock, [this] { return m_runningLookups == 0; });
}

void ProgramRegistry::setGlobalDefine(std::string name, std::string value) {
    m_globalDefines.emplace_back(std::move(name), std::move(value));
}

void ProgramRegistry::loadPrograms(const Path& folder) {
    logInfo("Loading programs from {}", folder);
    shaderDumpFolder().createDirectory();

    std::vector<Future<ProgramCache::FileRef>> loads;
    for (const Path& path : findTechniqueFiles(folder)) {
        loads.push_back(
            via(asyncExecutor(), [path, defines = m_globalDefines] { return loadProgramFile(path, defines); }));
    }
    for (Future<ProgramCache::FileRef>& load : loads) {
        if (const ProgramCache::FileRef file = load.get()) m_cache->addFile(file);
    }
    watchGeneratedIncludes();
}

void ProgramRegistry::watchGeneratedIncludes() {
    slpp::generatedIncludeFolder().createDirectory();
    if (m_watchTarget || !DirectoryWatch::instance()) return;

    m_watchTarget = std::make_shared<ProgramRegistry*>(this);
    DirectoryWatch::instance()->watch(slpp::generatedIncludeFolder(),
                                      [target = std::weak_ptr(m_watchTarget)](const Path& changed, FileChangeType) {
                                          if (const auto registry = target.lock())
                                              (*registry)->reloadProgram(changed, true);
                                      });
}

const ShaderTechnique* ProgramRegistry::_findTechnique(std::string_view name, const ProgramOptions& options,
                                                       const VertexFormatList& vertexFormats) {
    return m_cache->findTechnique(name, options, vertexFormats);
}

const ComputeTechnique* ProgramRegistry::_findComputeTechnique(std::string_view name) {
    return m_cache->findComputeTechnique(name);
}

const ShaderTechnique* ProgramRegistry::getShaderProgramWithBranches(std::string_view name,
                                                                     const VertexFormat* format) {
    return _findTechnique(name, {}, {format});
}

const ShaderProgram* ProgramRegistry::getShaderProgram(std::string_view name, const VertexFormat* format) {
    return standaloneProgram(getShaderProgramWithBranches(name, format));
}

const ComputeProgram* ProgramRegistry::getComputeProgram(std::string_view name) {
    return standaloneProgram(_findComputeTechnique(name));
}

template <class Lookup>
auto ProgramRegistry::lookUpOnPool(Lookup lookup) {
    const auto countLookups = [this](int change) {
        const std::scoped_lock lock(m_lookupsMutex);
        m_runningLookups += change;
        m_lookupsDone.notify_all();
    };

    Promise<decltype(lookup())> promise;
    auto future = promise.getFuture();
    countLookups(+1);
    asyncExecutor().add([countLookups, lookup = std::move(lookup), promise = std::move(promise)]() mutable {
        promise.setWith(std::move(lookup));
        countLookups(-1);
    });
    return future;
}

Future<const ShaderTechnique*> ProgramRegistry::loadShaderTechnique(std::string name, const VertexFormat* format) {
    return lookUpOnPool([this, name = std::move(name), format] { return getShaderProgramWithBranches(name, format); });
}

Future<const ShaderProgram*> ProgramRegistry::loadShaderProgram(std::string name) {
    return lookUpOnPool([this, name = std::move(name)] { return getShaderProgram(name); });
}

Future<const ComputeProgram*> ProgramRegistry::loadComputeTechnique(std::string name) {
    return lookUpOnPool([this, name = std::move(name)] { return getComputeProgram(name); });
}

bool ProgramRegistry::isReloadedAlready(const Path& generated, bool fromWatcher) {
    std::optional<std::string> text = generated.readAll();
    const std::scoped_lock lock(m_reloadedIncludesMutex);
    const auto [last, first] = m_reloadedIncludes.try_emplace(generated, text);
    if (!first && fromWatcher && last->second == text) return true;
    last->second = std::move(text);
    return false;
}

void ProgramRegistry::reloadProgram(const Path& changed, bool fromWatcher) {
    // A generated include also concerns the files that read the shipped one which it now hides.
    const bool isGenerated = changed.isWithin(slpp::generatedIncludeFolder());
    if (isGenerated && isReloadedAlready(changed, fromWatcher)) return;
    const auto isChanged = [&](const Path& dependency) {
        if (fromWatcher) return dependency.stem() == changed.stem();
        return dependency == changed || (isGenerated && dependency.filename() == changed.filename());
    };

    for (const ProgramCache::FileRef& old : m_cache->files()) {
        if (std::ranges::none_of(old->dependencies(), isChanged)) continue;
        const ProgramCache::FileRef file = loadProgramFile(old->path(), m_globalDefines);
        if (file && !m_cache->replaceFile(file)) return;
    }
}

} // namespace morvane
