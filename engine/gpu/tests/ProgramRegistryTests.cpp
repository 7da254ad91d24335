/*
 * Loads small techniques from a temporary folder into a registry of the test's own, then checks
 * which program each branch mask gets by running it on the GPU and reading back a number or a
 * colour. The number comes from VALUE in an include, so changing the include and reloading shows
 * in the result whether a live program took the new code. A file of the same name in the generated
 * include folder takes precedence over the one in the test folder. Reloads come from a direct call
 * or from a directory watch, and the captured log tells how many took place.
 */
#include "engine/gpu/program/ProgramRegistry.h"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>

#include "engine/core/DirectoryWatch.h"
#include "engine/core/PendingFile.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/shader/preprocessor/Preprocessor.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

constexpr BranchMask kAlpha = branchMask(ShaderBranch::Alpha), kDepth = branchMask(ShaderBranch::Depth);

/// Both kinds of program depend on `VALUE`. Alpha activates Depth, so two masks share a program.
constexpr char kTechniques[] = R"glfx(
#include "RegistryValue.inl"
%buffer result("RegistryResult", std430) { uint value; }
%texture ramp("registry_ramp", sampler2D);
void store() { result.value = VALUE; }
%compute_program Store { cs = store(); }

%vertex {
    void main(float winding) {
        gl_Position = vec4(winding * ((gl_VertexIndex & 1) * 4 - 1), (gl_VertexIndex & 2) * 2 - 1, 0, 1);
    }
}
%fragment {
    %output(0, vec4 colour)
    void main(bool alpha, bool depth) { colour = vec4(VALUE / 100.0, alpha, depth, 1); }
    void sampleBeyondEdge() { colour = texture(ramp, vec2(1.25, 0.5)); }
}
%raster_state TwoSided { CullMode = CullMode::kNone; }
%blend_state NoAlpha { ColorMask = RGB; }
%program Branches {
    vs = main(1);
    fs = main(Alpha, Depth);
    raster_state = TwoSided;
    branch Alpha : +Depth { blend_state = NoAlpha; };
    branch Depth;
    branch Soft : -Depth;
}
%program Front { vs = main(-1); fs = sampleBeyondEdge(); }
%program Back { vs = main(1); fs = sampleBeyondEdge(); }
)glfx";

/// A registry beside the device's own. Its slots are numbered apart, and contexts bind by number alone.
class Registry : public GpuTest {
protected:
    Registry() {
        write("RegistryValue.inl", "#define VALUE 10");
        write("Techniques.glfx", kTechniques);
    }

    // The generated include lies outside the test's folder. Left behind, it would replace VALUE 10
    // in the tests that run after this one.
    ~Registry() override { generated.deleteFile(); }

    void write(std::string_view name, std::string_view text) { ASSERT_TRUE(replaceFile(folder / name, text)); }

    // Writes and reloads in one step. The tests of the watch call replaceFile() themselves
    // instead, so that the reload is left to the watch.
    void generate(std::string_view text) {
        ASSERT_TRUE(replaceFile(generated, text));
        registry.reloadProgram(generated, false);
    }

    // Gives the number that the program stored. The slot is looked up by name in the fixture's
    // registry, so a program of another registry works here just when both gave the name the same
    // number.
    uint32_t run(const ComputeProgram* program) {
        const Buffer result(device, {.size = sizeof(uint32_t)});
        auto context = device.beginComputeContext("Store");
        context->setProgram(program);
        context->bindBuffer(registry.bindingSlots().storageBufferSlot("RegistryResult"), &result);
        context->dispatch(1);
        device.submit(std::move(context));
        return readBack<uint32_t>(result).at(0);
    }

    // The three vertices make a triangle larger than the target: with winding 1 they are (-1, -1),
    // (3, -1) and (-1, 3), and with -1 their x is mirrored, which turns the facing round. Either
    // covers every pixel, so one pixel tells the result, and a culled triangle leaves the clear's
    // zeros there.
    PixelImage::Pixel draw(const ShaderProgram* program) {
        const uint8_t redThenGreen[] = {255, 0, 0, 255, 0, 255, 0, 255};
        const Texture ramp(device, {.width = 2, .height = 1, .format = PixelFormat::RGBA8}, redThenGreen);
        const RenderTarget target(device, 2, 2, PixelFormat::RGBA8);
        auto context = device.beginRenderContext("Draw");
        context->beginRenderPass(target, {.clear = ClearFlags::Color});
        context->setProgram(program);
        context->bindTexture(registry.bindingSlots().textureSlot("registry_ramp"), &ramp);
        context->draw(PrimitiveTopology::TriangleList, 3);
        context->endRenderPass();
        device.submit(std::move(context));
        return readPixels(*target.colorTexture()).at(0, 0);
    }

    const Path folder = *Path::createTempDirectory("registry");
    const Path generated = slpp::generatedIncludeFolder() / "RegistryValue.inl";
    // Declared before the registry, so that it catches what the registry logs from its
    // construction to its end.
    LogCapture log;
    ProgramRegistry registry{device};
};

TEST(BindingSlots, NamesKeepTheSlotsOfTheirFirstUse) {
    BindingSlotRegistry slots;
    // Each kind counts on its own. Texture b takes slots 1 to 4, so c gets 5, and c's count of 0
    // still uses up one slot, so d gets 6. Asking for b again with 9 changes nothing: it stays at
    // 1.
    EXPECT_THAT((std::vector{slots.textureSlot("a", 1), slots.textureSlot("b", 4), slots.textureSlot("c", 0),
                             slots.textureSlot("b", 9), slots.textureSlot("d"), slots.uniformBufferSlot("b"),
                             slots.storageBufferSlot("c"), slots.storageBufferSlot("b"), slots.accelStructSlot("b"),
                             slots.accelStructSlot("e"), slots.storageBufferSlot("e")}),
                testing::ElementsAre(0, 1, 5, 1, 6, 0, 0, 1, 0, 1, 2));
    // Slot 4 is the last of the four that b took, and each of them carries its name.
    EXPECT_EQ(slots.snapshot().nameOf(BindingKind::Texture, 4), "b");
    EXPECT_EQ(slots.snapshot().nameOf(BindingKind::UniformBuffer, 1), "");
    EXPECT_EQ(slots.snapshot().nameOf(BindingKind::AccelerationStructure, 1), "e");
}

TEST_F(Registry, EachMaskDrawsItsOwnColourAndState) {
    registry.loadPrograms(folder);
    const ShaderTechnique& technique = *registry.getShaderProgramWithBranches("Branches");
    // Of the eight masks of three branches, those with Soft beside Alpha or Depth contradict
    // themselves. That leaves none, Alpha, Depth, Alpha with Depth, and Soft: five masks, but four
    // programs, since Alpha alone already brings Depth in.
    EXPECT_EQ(technique.programs().size(), 4u);
    EXPECT_EQ(technique.permutationCount(), 5u);

    // VALUE 10 gives red 0.1, while green and blue show whether Alpha and Depth are on. The
    // technique declares no Metal, so that bit is ignored. With Alpha the blend state writes RGB
    // alone, so the target's alpha keeps the clear's 0.
    const std::pair<BranchMask, PixelImage::Pixel> cases[] = {
        {0, {0.1f, 0, 0, 1}},
        {kDepth | branchMask(ShaderBranch::Metal), {0.1f, 0, 1, 1}},
        {kAlpha, {0.1f, 1, 1, 0}},
        {kAlpha | kDepth, {0.1f, 1, 1, 0}}};
    for (const auto& [mask, colour] : cases)
        EXPECT_TRUE(pixelNear(draw(technique.findPermutation(mask)), colour)) << mask;

    // Alpha needs Depth and Soft forbids it, so this mask has no program. The base program stands
    // in, with a line in the log.
    EXPECT_EQ(technique.findPermutation(kAlpha | branchMask(ShaderBranch::Soft)), technique.findPermutation(0));
    EXPECT_EQ(log.count("Technique Branches doesn't have branch mask"), 1);
}

TEST_F(Registry, OnlyComputeAnswersAMaskWhoseBranchesExcludeOneAnother) {
    // Alpha brings Depth in, and Depth keeps Alpha out: asking for both is asking for no permutation.
    write("Exclusive.glfx", R"glfx(
%buffer result("RegistryResult", std430) { uint value; }
void store() { result.value = 1; }
%compute_program ExclusiveStore { cs = store(); branch Alpha : +Depth; branch Depth : -Alpha; }
%vertex { void main() { gl_Position = vec4(0, 0, 0, 1); } }
%fragment { %output(0, vec4 colour) void main() { colour = vec4(1); } }
%program ExclusiveDraw { vs = main(); fs = main(); branch Alpha : +Depth; branch Depth : -Alpha; }
)glfx");
    registry.loadPrograms(folder);
    const ShaderTechnique* draw = registry.getShaderProgramWithBranches("ExclusiveDraw");
    const ComputeTechnique* store = registry._findComputeTechnique("ExclusiveStore");
    ASSERT_NE(draw, nullptr) << testing::PrintToString(log.lines());
    // None, Alpha and Depth have a program each. The pair has none and falls back to the base with
    // a line in the log.
    EXPECT_EQ(draw->programs().size(), 3u);
    EXPECT_EQ(draw->permutationCount(), 3u);
    EXPECT_EQ(draw->findPermutation(kAlpha | kDepth), draw->findPermutation(0));
    EXPECT_EQ(log.count("Technique ExclusiveDraw doesn't have branch mask"), 1);

    ASSERT_NE(store, nullptr) << testing::PrintToString(log.lines());
    // Compute counts all four masks. The pair gets the program of Alpha rather than the base, and
    // nothing is logged.
    EXPECT_EQ(store->permutationCount(), 4u);
    EXPECT_EQ(store->findPermutation(kAlpha | kDepth), store->findPermutation(kAlpha));
    EXPECT_NE(store->findPermutation(kAlpha), store->findPermutation(0));
    EXPECT_EQ(log.count("Technique ExclusiveStore doesn't have branch mask"), 0);
}

TEST_F(Registry, ProgramsStandInTheOrderOfTheirRequestsAndOnlyComputeAnswersABranchOfNoKnownName) {
    // Depth is declared before Alpha, whose bit is the lower. Glow is a name of no branch, and so takes the highest
    // bit.
    write("Unknown.glfx", R"glfx(
%buffer result("RegistryResult", std430) { uint value; }
void store(uint value) { result.value = value; }
%compute_program UnknownStore { cs = store(Glow ? 9u : Depth ? 2u : 0u); branch Depth; branch Alpha; branch Glow; }
%vertex { void main() { gl_Position = vec4(0, 0, 0, 1); } }
%fragment { %output(0, vec4 colour) void main() { colour = vec4(1); } }
%program UnknownDraw { vs = main(); fs = main(); branch Depth; branch Alpha; branch Glow; }
)glfx");
    registry.loadPrograms(folder);
    // The bit that a branch name unknown to the engine gets. Two unknown names in one technique
    // would share it.
    constexpr BranchMask kGlow = BranchMask{1} << 63;
    const ShaderTechnique* draw = registry.getShaderProgramWithBranches("UnknownDraw");
    const ComputeTechnique* store = registry._findComputeTechnique("UnknownStore");
    ASSERT_NE(draw, nullptr) << testing::PrintToString(log.lines());
    ASSERT_NE(store, nullptr) << testing::PrintToString(log.lines());

    // Three branches that don't touch one another give 2 * 2 * 2 programs. They stand by the value
    // of their mask, not by declaration: none, then Alpha, then Depth.
    ASSERT_EQ(draw->programs().size(), 8u);
    EXPECT_EQ(draw->findPermutation(0), &draw->programs()[0]);
    EXPECT_EQ(draw->findPermutation(kAlpha), &draw->programs()[1]);
    EXPECT_EQ(draw->findPermutation(kDepth), &draw->programs()[2]);
    // Graphics drops the unknown bit and picks by what remains, without a line in the log.
    EXPECT_EQ(draw->findPermutation(kGlow), draw->findPermutation(0));
    EXPECT_EQ(draw->findPermutation(kGlow | kAlpha), draw->findPermutation(kAlpha));
    EXPECT_EQ(log.count("Technique UnknownDraw doesn't have branch mask"), 0);

    EXPECT_EQ(store->findPermutation(kAlpha), &store->programs()[1]);
    // The shader tests Glow first and then Depth, so 2 and 9 show that compute has a separate
    // program for each, where graphics would give the base for Glow.
    EXPECT_EQ(run(store->findPermutation(kDepth)), 2u);
    EXPECT_EQ(run(store->findPermutation(kGlow)), 9u);
}

TEST_F(Registry, VariantsOverrideSamplersAndCulling) {
    registry.loadPrograms(folder);
    const ProgramOptions twoSided{.overrides = {.disableCulling = true}};
    ProgramOptions clamped;
    // Overrides are keyed by slot number, so the number must come from the registry that compiles
    // the program.
    clamped.overrides.samplers[registry.bindingSlots().textureSlot("registry_ramp")] = {.wrapS =
                                                                                            WrapMode::kClampToEdge};
    const auto drawWith = [&](const char* name, const ProgramOptions& options) {
        return draw(registry._findTechnique(name, options, {})->findPermutation());
    };

    // The shader samples at 1.25. Repeating brings that to 0.25, the middle of the red texel, and
    // clamping to the edge brings it to the green one. The clamped variant is made first, so the
    // plain one must not have picked up its sampler.
    EXPECT_TRUE(pixelNear(drawWith("Front", clamped), {0, 1, 0, 1}));
    EXPECT_TRUE(pixelNear(drawWith("Front", {}), {1, 0, 0, 1}));
    // Back faces away and is culled by default, which leaves the cleared pixel. The variant
    // without culling draws the red texel.
    EXPECT_TRUE(pixelNear(drawWith("Back", {}), {0, 0, 0, 0}));
    EXPECT_TRUE(pixelNear(drawWith("Back", twoSided), {1, 0, 0, 1}));
}

TEST_F(Registry, FailedLookupsSayWhyAndTheShallowerDefinitionWins) {
    // This Store writes nothing, so reading 10 below proves that the one nearer the root was
    // taken. Broken calls a function that doesn't exist, which comes out when it is compiled and
    // not when the folder is loaded.
    write("A/Again.glfx", "void f() { } %compute_program Store { cs = f(); } %compute_program Broken { cs = g(); }");
    // Lost stands before the faulty part, yet the file fails as a whole, so the registry never
    // hears of it.
    write("Malformed.glfx", "%compute_program Lost { cs = f(); } %program {");
    registry.loadPrograms(folder);

    EXPECT_EQ(run(registry.getComputeProgram("Store")), 10u);
    EXPECT_FALSE(registry.loadComputeTechnique("Lost").get());
    EXPECT_FALSE(registry.getComputeProgram("Broken"));
    EXPECT_FALSE(registry.getComputeProgram("Front"));
    EXPECT_FALSE(registry.loadShaderProgram("Store").get());
    for (const char* message :
         {"Duplicate program definition: Store", "Couldn't preprocess program source", "Cannot find program: Lost",
          "Cannot compile technique Broken permutation 0x0", "Program 'Front' is graphics, not compute",
          "Program 'Store' is compute, not graphics"}) {
        // Once each: a message that came twice would fail here just like one that is missing.
        EXPECT_EQ(log.count(message), 1) << message;
    }
}

TEST_F(Registry, MissingStateBlocksAreReportedDepthBlendThenRasterAndGiveDefaults) {
    write("Stateless.glfx", R"glfx(
%vertex { void main() { gl_Position = vec4(0, 0, 0, 1); } }
%fragment { %output(0, vec4 colour) void main() { colour = vec4(1); } }
%program Stateless { vs = main(); fs = main(); raster_state = NoRaster; depth_state = NoDepth; blend_state = NoBlend; }
)glfx");
    registry.loadPrograms(folder);
    const ShaderProgram* program = registry.getShaderProgram("Stateless");
    ASSERT_NE(program, nullptr) << testing::PrintToString(log.lines());
    // A missing block doesn't fail the program: it is made with the default state in place of
    // each.
    EXPECT_EQ(program->states().raster, RasterState{});
    EXPECT_EQ(program->states().depth, DepthState{});
    EXPECT_EQ(program->states().blend, BlendState{});

    std::vector<std::string> missing;
    for (const std::string& line : log.lines()) {
        if (const size_t at = line.find("Unable to find state block: "); at != line.npos)
            missing.push_back(line.substr(at));
    }
    // The program names its raster state first, so this order comes from the registry and not from
    // the file.
    EXPECT_THAT(missing,
                testing::ElementsAre("Unable to find state block: NoDepth", "Unable to find state block: NoBlend",
                                     "Unable to find state block: NoRaster"));
}

TEST_F(Registry, ABranchThatGivesAVertexProgramAMeshStageMakesNoProgramAndSaysNothingOfMeshShaders) {
    write("Shapes.glfx", R"glfx(
%vertex { void main() { gl_Position = vec4(0, 0, 0, 1); } }
%mesh {
    layout(triangles, max_vertices = 3, max_primitives = 1) out;
    void main() { SetMeshOutputsEXT(0, 0); }
}
%fragment { %output(0, vec4 colour) void main() { colour = vec4(1); } }
%program Shapes { vs = main(); fs = main(); branch Depth { ms = main(); }; }
)glfx");
    registry.loadPrograms(folder);
    // Without Depth the technique is a plain vertex and fragment program, yet that one isn't made
    // either: the bad combination fails the whole technique.
    EXPECT_EQ(registry.getShaderProgram("Shapes"), nullptr);
    EXPECT_EQ(log.count("mesh shaders"), 0) << testing::PrintToString(log.lines());
}

TEST_F(Registry, ReloadingTheDeeperDuplicateMakesItsDefinitionTheLiveOne) {
    write("A/Again.glfx",
          "#include \"AgainValue.inl\"\n%buffer result(\"RegistryResult\", std430) { uint value; }\n"
          "void f() { result.value = AGAIN; }\n"
          "%compute_program Store { cs = f(); }");
    // No run should ever give 20. It would mean that the reload took the new definition with the
    // old include.
    write("A/AgainValue.inl", "#define AGAIN 20");
    registry.loadPrograms(folder);
    const ComputeProgram* store = registry.getComputeProgram("Store");
    ASSERT_EQ(run(store), 10u);

    write("A/AgainValue.inl", "#define AGAIN 30");
    // The reload names the include and not the technique file, so the registry has to know which
    // files include it.
    registry.reloadProgram(folder / "A" / "AgainValue.inl", false);
    EXPECT_EQ(run(store), 30u) << testing::PrintToString(log.lines());
    // The program is changed in place: pointers handed out before the reload stay good and run the
    // new code.
    EXPECT_EQ(registry.getComputeProgram("Store"), store);
    // The one line comes from loading the folder. The reload takes over the name without reporting
    // the duplicate again.
    EXPECT_EQ(log.count("Duplicate program definition: Store"), 1);
}

TEST_F(Registry, AReloadFindsTheChangedIncludeWhateverTheCaseOfItsName) {
    registry.loadPrograms(folder);
    const ComputeProgram* store = registry.getComputeProgram("Store");
    ASSERT_EQ(run(store), 10u);

    write("RegistryValue.inl", "#define VALUE 60");
    // The file on disk keeps its name, and just the path given to the reload differs in case.
    registry.reloadProgram(folder / "registryvalue.INL", false);
    EXPECT_EQ(run(store), 60u) << testing::PrintToString(log.lines());
    // Another folder of the same name is another file.
    write("RegistryValue.inl", "#define VALUE 70");
    // The new text 70 is already on disk, so the 60 below shows that the whole path is compared
    // and not the file name alone.
    registry.reloadProgram(folder.parent() / "elsewhere" / "RegistryValue.inl", false);
    EXPECT_EQ(run(store), 60u);
}

TEST_F(Registry, AGeneratedIncludeChangesLiveProgramsUnlessItIsBroken) {
    registry.loadPrograms(folder);
    const ComputeProgram* store = registry.getComputeProgram("Store");
    const ShaderProgram* shared = registry.getShaderProgramWithBranches("Branches")->findPermutation(kAlpha);
    // A variant with its own options and no branches, so that the reload has to reach more than
    // the programs made with default options.
    const ShaderProgram* variant =
        registry._findTechnique("Branches", {.overrides = {.disableCulling = true}}, {})->findPermutation();

    // The last compiles for `Store` and fails for `Branches`.
    for (const char* text : {"#define VALUE 40", "#if", "#define VALUE nonsense", "#define VALUE gl_NumWorkGroups.x"}) {
        generate(text);
        // The first text sets 40, and the three broken ones must leave it. The last would compile
        // for Store, so 40 also shows that no program of the file changes when one of them fails.
        EXPECT_EQ(run(store), 40u) << text;
        EXPECT_TRUE(pixelNear(draw(shared), {0.4f, 1, 1, 0})) << text;
        EXPECT_TRUE(pixelNear(draw(variant), {0.4f, 0, 0, 1})) << text;
    }
    // The file defines `Store` first, but its graphics techniques take their new code before its compute ones.
    std::vector<std::string> reloaded;
    for (const std::string& line : log.lines()) {
        if (const size_t at = line.find("Reloaded "); at != line.npos) reloaded.push_back(line.substr(at));
    }
    // Four texts were written but each technique reports one reload, for the first of them.
    EXPECT_THAT(reloaded, testing::ElementsAre("Reloaded Branches [1 definitions permutations][15 permutations].",
                                               "Reloaded Store [1 permutations]."));
    // Both texts that fail in the compiler are counted. The lone #if is stopped earlier, in the
    // preprocessor, and adds none.
    EXPECT_EQ(log.count("doesn't compile, skipping hot-reload"), 2);
}

TEST_F(Registry, RequestsThatRaceWithAReloadShareOneCurrentProgram) {
    const AsyncPoolScope pool(4);
    for (const uint32_t value : {1, 2, 3, 4}) {
        // A new registry for each value has nothing compiled yet, so the requests below are still
        // at work when the reload comes.
        ProgramRegistry racing(device);
        racing.loadPrograms(folder);
        ASSERT_TRUE(replaceFile(generated, fmt::format("#define VALUE {}", value)));
        std::vector<Future<const ComputeProgram*>> requests;
        for (int i = 0; i < 6; ++i)
            requests.push_back(racing.loadComputeTechnique("Store"));
        racing.reloadProgram(generated, false);

        // Whichever request finishes first, all of them must end with the program that the
        // registry gives out after the reload, and not with one built from the older text.
        for (auto& request : requests)
            EXPECT_EQ(request.get(), racing.getComputeProgram("Store"));
        // The fixture's registry, which loads nothing in this test, gives run() its slot.
        // RegistryResult is the one storage buffer in the techniques, so it has the same number in
        // both. Another declared before it would part them.
        EXPECT_EQ(run(racing.getComputeProgram("Store")), value);
        // The result is dropped, so the registry may end while this technique is still being
        // compiled.
        racing.loadShaderTechnique("Branches");
    }
}

TEST_F(Registry, TheWatcherReloadsWhatAnotherProgramWrites) {
    DirectoryWatch watch;
    // This registry loads the same folder and ends before anything changes, so the changes handed
    // out below must not reach it.
    std::optional<ProgramRegistry> gone(std::in_place, device);
    gone->loadPrograms(folder);
    gone.reset();
    registry.loadPrograms(folder);
    const ComputeProgram* store = registry.getComputeProgram("Store");

    // Watches start in order, so this one's start vouches for the registry's.
    Future<Unit> started;
    watch.watch(folder, [](const Path&, FileChangeType) {}, &started);
    started.wait();
    // Written without a call to reload, so 77 can arrive through the watch alone.
    ASSERT_TRUE(replaceFile(generated, "#define VALUE 77"));
    // The system reports changes in its own time, so this hands them out again and again until the
    // log shows the reload. After five minutes it gives up, and the check of the value fails.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         !log.contains("Reloaded Store") && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        watch.dispatchChanges();
    }
    EXPECT_EQ(run(store), 77u);
}

TEST_F(Registry, TheWatcherRebuildsOnlyWhatItsWriterHasNotReloadedAlready) {
    DirectoryWatch watch;
    registry.loadPrograms(folder);
    const ComputeProgram* store = registry.getComputeProgram("Store");
    // Started after the registry's watch of the same folder, this one is told of each change after it.
    std::vector<Path> told;
    Future<Unit> started;
    watch.watch(
        slpp::generatedIncludeFolder(), [&](const Path& changed, FileChangeType) { told.push_back(changed); },
        &started);
    started.wait();
    const auto dispatchUntilTold = [&] {
        // Forgets earlier changes, so that each call waits for news that comes after it began.
        told.clear();
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
             std::ranges::find(told, generated) == told.end() && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            watch.dispatchChanges();
        }
        // An assertion in a lambda leaves the lambda alone, so the callers wrap the call to stop
        // the test as well.
        ASSERT_THAT(told, testing::Contains(generated));
    };

    // A writer that reloads at once: the watch then sees the text that the reload read.
    generate("#define VALUE 50");
    ASSERT_NO_FATAL_FAILURE(dispatchUntilTold());
    // The one reload is the writer's own. The watch was told of the same file, but its text was
    // already in use, so nothing was built twice.
    EXPECT_EQ(log.count("Reloaded Store"), 1);
    EXPECT_EQ(run(store), 50u);

    // Another program's write of a new text is rebuilt by the watch alone.
    ASSERT_TRUE(replaceFile(generated, "#define VALUE 60"));
    ASSERT_NO_FATAL_FAILURE(dispatchUntilTold());
    // One more than before: the watch did reload this time, and it did so once.
    EXPECT_EQ(log.count("Reloaded Store"), 2);
    EXPECT_EQ(run(store), 60u);
}

} // namespace
} // namespace morvane::test
