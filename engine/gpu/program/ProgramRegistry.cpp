/*
 * Turns technique files into GPU programs and answers lookups for them by name. `loadPrograms`
 * parses on the thread pool and fills `m_cache`; lookups go to that cache, which compiles back
 * through `createTechnique`, `compileComputeTechnique` and `getSamplerVariant`. Both kinds of
 * technique are put together by `assembleTechnique`, which creates one program for each distinct
 * effective mask, in parallel. `reloadProgram` parses the files concerned anew and lets the cache
 * replace what was built from them. Asynchronous lookups are counted, and the destructor waits
 * until that count is zero.
 */
#include "engine/gpu/program/ProgramRegistry.h"

#include <algorithm>
#include <type_traits>

#include "engine/core/DirectoryWatch.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/BindingLists.h"
#include "engine/gpu/program/PlatformProgramFactory.h"
#include "engine/gpu/program/ProgramCache.h"
#include "engine/gpu/program/Sampler.h"
#include "engine/shader/ShaderDump.h"
#include "engine/shader/compiler/CompiledProgram.h"
#include "engine/shader/preprocessor/Preprocessor.h"

namespace morvane {

namespace {

// A technique with more permutations still yields the program that `findPermutation` gives without
// a mask, after a warning that comes back at every such call. Null passes through, so a failed
// lookup stays null.
template <class Program>
const Program* standaloneProgram(const Technique<Program>* technique) {
    if (!technique) return nullptr;
    if (technique->permutationCount() != 1) {
        logWarning("Technique '{}' has {} permutations but using as standalone program", technique->name(),
                   technique->permutationCount());
    }
    return technique->findPermutation();
}

// An empty name means that the permutation chose no block, and gives the default state silently. A
// name that matches no block gives the same default with a warning, so a misspelt block changes
// how the program draws but does not make it fail.
template <class State>
State resolveState(const slpp::NamedStates<State>& states, const std::string& name) {
    if (const auto found = states.find(name); found != states.end()) return found->second;
    if (!name.empty()) logWarning("Unable to find state block: {}", name);
    return {};
}

/// `create` takes a permutation and gives an optional program.
template <class Program, class Create>
std::unique_ptr<Technique<Program>> assembleTechnique(const slpp::ProgramDefinition& definition,
                                                      const VertexFormatList& vertexFormats, Create create) {
    constexpr bool kIsCompute = std::is_same_v<Program, ComputeProgram>;
    // `needed` keeps pointers into this object, which therefore has to outlive the creation of the
    // programs below.
    const slpp::Permutations permutations = definition.buildPermutations();
    const std::vector<slpp::ProgramVariant>& variants = permutations.variants;

    // The programs stand in the order in which the requests need them, the smallest requested mask first, so that the
    // permutation without branches is the first. Requests of one mask, which only branches of unknown names share,
    // keep the order in which they were made, and the last of them holds.
    std::vector<std::pair<BranchMask, size_t>> order;
    for (size_t index = 0; index < permutations.masks.size(); ++index)
        order.emplace_back(permutations.masks[index].requested, index);
    std::ranges::sort(order);
    // `programOfEffectiveMask` tells which effective masks have a program already, and for compute
    // its entries join `maskTable` at the end. `merge` leaves existing keys alone: request 1 with
    // effective mask 3 adds key 3 for the same program, while a 3 that was requested itself keeps
    // its own entry.
    typename Technique<Program>::MaskTable maskTable, programOfEffectiveMask;
    std::vector<const slpp::ProgramVariant*> needed;
    // Requests that end in the same effective mask share a program. Requests 0, 1 and 3 with the
    // effective masks 0, 1 and 1 leave two entries in `needed`, and a `maskTable` that sends 0 to
    // program 0, and both 1 and 3 to program 1.
    for (const auto& [requested, index] : order) {
        const BranchMask effective = permutations.masks[index].effective;
        const auto [entry, isFirst] = programOfEffectiveMask.try_emplace(effective, needed.size());
        // Relies on `buildPermutations` giving, for each effective mask, a variant with that
        // `ownMask`.
        if (isFirst) needed.push_back(&*std::ranges::find(variants, effective, &slpp::ProgramVariant::ownMask));
        maskTable[requested] = entry->second;
    }

    // Sized beforehand, so that each parallel call writes an element of its own without a lock,
    // and the indices in `maskTable` hold whichever call finishes first.
    std::vector<std::optional<Program>> created(needed.size());
    std::atomic<bool> failed = false;
    const auto createOne = [&](size_t index) {
        created[index] = create(*needed[index]);
        if (!created[index]) failed = true;
    };
    parallelForRange(needed.size(), needed.size(), createOne, &failed);
    // One failed permutation discards the whole technique. Past this line the slots are filled,
    // which the dereferences below count on.
    if (failed) return nullptr;

    std::vector<Program> programs;
    for (std::optional<Program>& program : created)
        programs.push_back(std::move(*program));
    // A compute technique also answers the mask that each permutation ends with. A graphics one answers only what
    // can be asked: a mask whose branches exclude one another is not one of its permutations.
    if constexpr (kIsCompute) maskTable.merge(programOfEffectiveMask);
    // A graphics technique keeps its branches in 32 bits: a branch of a name that no table holds, on the highest bit,
    // is dropped from every request, and the permutations with it are never drawn.
    const BranchMask validBranches =
        kIsCompute ? definition.validBranches() : static_cast<uint32_t>(definition.validBranches());
    return std::make_unique<Technique<Program>>(definition.name, vertexFormats, std::move(maskTable),
                                                std::move(programs), validBranches);
}

} // namespace

ProgramRegistry::ProgramRegistry(RenderDevice& device)
    : m_device(device), m_cache(std::make_unique<ProgramCache>(*this)) {}

// The lookups on the pool hold a plain `this` and work on `m_cache`, so the members may go only
// when the last of them has ended.
ProgramRegistry::~ProgramRegistry() {
    std::unique_lock lock(m_lookupsMutex);
    m_lookupsDone.wait(lock, [this] { return m_runningLookups == 0; });
}

// Appends without looking for the name: one that is set twice reaches `loadProgramFile` twice, in
// the order of the calls. A reload also parses with the list as it stands then.
void ProgramRegistry::setGlobalDefine(std::string name, std::string value) {
    m_globalDefines.emplace_back(std::move(name), std::move(value));
}

// The parses run in parallel, but their results are added here in the order of
// `findTechniqueFiles`. A program name that is taken stays with its first file, so which of two
// duplicates wins does not depend on the parse that ends first.
void ProgramRegistry::loadPrograms(const Path& folder) {
    logInfo("Loading programs from {}", folder);
    shaderDumpFolder().createDirectory();

    std::vector<Future<ProgramCache::FileRef>> loads;
    for (const Path& path : findTechniqueFiles(folder)) {
        // The task owns copies of the path and the defines, and so reads nothing from the registry
        // while it runs.
        loads.push_back(
            via(asyncExecutor(), [path, defines = m_globalDefines] { return loadProgramFile(path, defines); }));
    }
    for (Future<ProgramCache::FileRef>& load : loads) {
        // A file that gave null is passed over, and the others still load.
        if (const ProgramCache::FileRef file = load.get()) m_cache->addFile(file);
    }
    watchGeneratedIncludes();
}

// A set `m_watchTarget` marks the watch as started, so loading a second folder adds no second one.
// Without a `DirectoryWatch` it stays null, and the next `loadPrograms` tries again.
void ProgramRegistry::watchGeneratedIncludes() {
    slpp::generatedIncludeFolder().createDirectory();
    if (m_watchTarget || !DirectoryWatch::instance()) return;

    // The callback gets a weak pointer to this small object instead of a plain `this`: once the
    // registry has released it, `lock` gives null and the change is ignored.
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

// The options are empty, so this finds the technique without defines or overrides.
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

// Runs `lookup` on the pool and gives its result as a future. The return type is deduced, so this
// definition has to stand before the functions that call it.
template <class Lookup>
auto ProgramRegistry::lookUpOnPool(Lookup lookup) {
    const auto countLookups = [this](int change) {
        // The notification is sent under the lock on purpose: the destructor cannot wake and
        // destroy the condition variable before `notify_all` has returned.
        const std::scoped_lock lock(m_lookupsMutex);
        m_runningLookups += change;
        m_lookupsDone.notify_all();
    };

    Promise<decltype(lookup())> promise;
    auto future = promise.getFuture();
    // Counted before the task is queued, or the destructor could see zero while a lookup still
    // waits for its turn.
    countLookups(+1);
    asyncExecutor().add([countLookups, lookup = std::move(lookup), promise = std::move(promise)]() mutable {
        promise.setWith(std::move(lookup));
        // Comes last in the task, after the last use of the registry by `lookup`.
        countLookups(-1);
    });
    return future;
}

// The name is moved into the task, but `format` stays a plain pointer: what it points to has to
// live until the lookup has run.
Future<const ShaderTechnique*> ProgramRegistry::loadShaderTechnique(std::string name, const VertexFormat* format) {
    return lookUpOnPool([this, name = std::move(name), format] { return getShaderProgramWithBranches(name, format); });
}

Future<const ShaderProgram*> ProgramRegistry::loadShaderProgram(std::string name) {
    return lookUpOnPool([this, name = std::move(name)] { return getShaderProgram(name); });
}

// Despite its name, this gives the standalone program of the technique, as `getComputeProgram`
// does.
Future<const ComputeProgram*> ProgramRegistry::loadComputeTechnique(std::string name) {
    return lookUpOnPool([this, name = std::move(name)] { return getComputeProgram(name); });
}

// If a caller writes "A" and reloads, "A" is noted and the answer is false. The watch then reports
// the same write, reads "A" again and gets true. A later "B" differs, is noted and gives false. A
// missing file compares as no text, so a second report of one deletion is skipped too.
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
    // A caller's own reload passes through here as well: it is never skipped, but its text has to
    // be noted for the report of the watch that follows.
    if (isGenerated && isReloadedAlready(changed, fromWatcher)) return;
    const auto isChanged = [&](const Path& dependency) {
        // The stem alone counts here: a change to `light.glsl` also concerns a file that depends
        // on `light.h` in another folder.
        if (fromWatcher) return dependency.stem() == changed.stem();
        // A caller names the file as it likes: the letters' case does not tell two files apart.
        return (dependency.root() == changed.root() && equalsIgnoreCase(dependency.relative(), changed.relative())) ||
               (isGenerated && dependency.filename() == changed.filename());
    };

    // `files` returns a list of its own, so replacing entries of the cache does not disturb this
    // loop.
    for (const ProgramCache::FileRef& old : m_cache->files()) {
        if (std::ranges::none_of(old->dependencies(), isChanged)) continue;
        const ProgramCache::FileRef file = loadProgramFile(old->path(), m_globalDefines);
        // A file that does not parse is skipped and the loop goes on. One that parses but cannot
        // be rebuilt ends the reload, and the files after it keep their present programs.
        if (file && !m_cache->replaceFile(file)) return;
    }
}

// The callback runs for several permutations at once, so whatever `createShaderProgram` shares
// between them, `m_bindingSlots` included, has to bear concurrent calls.
std::unique_ptr<ShaderTechnique> ProgramRegistry::createTechnique(const ProgramFile& file,
                                                                  const slpp::ProgramDefinition& definition,
                                                                  const VertexFormatList& vertexFormats) {
    return assembleTechnique<ShaderProgram>(definition, vertexFormats, [&](const slpp::ProgramVariant& permutation) {
        return createShaderProgram({file, definition, permutation, vertexFormats});
    });
}

// Reports a failure with the mask of the permutation, which tells apart the programs of one
// technique. There are no vertex formats, so the list stays empty.
std::unique_ptr<ComputeTechnique> ProgramRegistry::compileComputeTechnique(const ProgramFile& file,
                                                                           const slpp::ProgramDefinition& definition) {
    return assembleTechnique<ComputeProgram>(definition, {}, [&](const slpp::ProgramVariant& permutation) {
        std::optional<ComputeProgram> program = createComputeProgram({file, definition, permutation});
        if (!program) logSevere("Cannot compile technique {} permutation {:#x}", definition.name, permutation.ownMask);
        return program;
    });
}

std::unique_ptr<ShaderTechnique> ProgramRegistry::getSamplerVariant(const ShaderTechnique& base,
                                                                    const ProgramOverrides& overrides) {
    // One sampler for each overridden slot, shared by all permutations that use the slot.
    std::map<int32_t, std::shared_ptr<PlatformSamplerVulkan>> samplers;
    for (const auto& [slot, state] : overrides.samplers)
        samplers[slot] = createSampler(m_device.platform(), state);

    std::vector<ShaderProgram> programs;
    // The mask table is taken over from `base` and holds indices, so the copies have to keep the
    // order of `base.programs()`. A binding whose slot has no override keeps its sampler, and an
    // override for a slot that a program does not use has no effect on it.
    for (const ShaderProgram& program : base.programs()) {
        BindingTables bindings = program.bindings();
        for (SamplerBinding& binding : bindings.samplers) {
            if (const auto found = samplers.find(binding.slot); found != samplers.end())
                binding.sampler = found->second;
        }
        RenderState states = program.states();
        if (overrides.disableCulling) states.raster.cullMode = CullMode::kNone;
        programs.emplace_back(program.platformProgram(), program.name(), std::move(bindings), states,
                              program.vertexFormats());
    }
    return std::make_unique<ShaderTechnique>(base.name(), base.vertexFormats(), base.maskTable(), std::move(programs),
                                             base.validBranches());
}

// Compiles, collects the bindings from the reflection, and only then creates the platform program,
// which needs both the SPIR-V and the bindings. A failure at any step gives no program, and with
// that no technique.
std::optional<ShaderProgram> ProgramRegistry::createShaderProgram(const slpp::PermutationRequest& request) {
    const auto& [file, definition, permutation, vertexFormats] = request;
    // A permutation of another shape makes no pipeline anyway, and is left out without a word.
    const bool meshShaped = permutation.has(slpp::ShaderStage::Mesh) && !permutation.has(slpp::ShaderStage::Vertex) &&
                            permutation.has(slpp::ShaderStage::Fragment);
    if (meshShaped && !m_device.capabilities().supportsMeshShaders) {
        logWarning("Program '{}' needs mesh shaders, which the device lacks", definition.name);
        return std::nullopt;
    }
    const std::optional<slpp::CompiledProgram> compiled = slpp::compilePermutation(request);
    if (!compiled) return std::nullopt;
    BindingTables bindings = collectBindings(definition.name, compiled->reflection);
    auto platformProgram = createPlatformProgram(m_device.platform(), compiled->spirv, bindings);
    if (!platformProgram) return std::nullopt;

    RenderState states;
    // Missing blocks are reported depth first, then blend, then raster.
    states.depth = resolveState(file.depthStates, permutation.depthState);
    states.blend = resolveState(file.blendStates, permutation.blendState);
    states.raster = resolveState(file.rasterStates, permutation.rasterState);
    return ShaderProgram(std::move(platformProgram), definition.name, std::move(bindings), states,
                         {vertexFormats.begin(), vertexFormats.end()});
}

// Takes the same path as `createShaderProgram`, but has no render states to resolve; the local
// size comes from the reflection of the compiled code.
std::optional<ComputeProgram> ProgramRegistry::createComputeProgram(const slpp::PermutationRequest& request) {
    const std::optional<slpp::CompiledProgram> compiled = slpp::compilePermutation(request);
    if (!compiled) return std::nullopt;
    BindingTables bindings = collectBindings(request.program.name, compiled->reflection);
    auto platformProgram = createPlatformProgram(m_device.platform(), compiled->spirv, bindings);
    if (!platformProgram) return std::nullopt;
    return ComputeProgram(std::move(platformProgram), request.program.name, std::move(bindings),
                          compiled->reflection.localSize);
}

// Braced initialisers are evaluated from top to bottom, so `m_bindingSlots` is consulted for
// samplers first and acceleration structures last.
BindingTables ProgramRegistry::collectBindings(std::string_view program, const slpp::ProgramReflection& reflection) {
    return {.samplers = collectSamplerBindings(program, reflection, m_bindingSlots, m_device.platform()),
            .images = collectImageBindings(program, reflection, m_bindingSlots),
            .uniformBuffers = collectUniformBufferBindings(program, reflection, m_bindingSlots),
            .storageBuffers = collectStorageBufferBindings(program, reflection, m_bindingSlots),
            .accelerationStructures = collectAccelStructBindings(program, reflection, m_bindingSlots),
            .usesPushConstants = reflection.pushConstantBytes > 0};
}

} // namespace morvane
