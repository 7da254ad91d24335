/*
 * Runs small technique texts through loading, compiling and checking, and compares the generated
 * GLSL, the reflection, the log, the cache and the dumps with what they should hold. The fixture's
 * check writes a text to Test.glfx and runs the whole technique check on it. Tests that look at a
 * single stage or a single compile load the file and build the request themselves. The fixture
 * moves the SPIR-V cache to a folder of the test and puts it back afterwards, since otherwise a
 * stored program could hide a compile that fails.
 */
#include <cstdlib>

#include "engine/formats/VertexFormat.h"
#include "engine/shader/ShaderDump.h"
#include "engine/shader/ShaderSettings.h"
#include "engine/shader/compiler/ShaderLog.h"
#include "engine/shader/compiler/SpirvCache.h"
#include "engine/shader/compiler/StageSource.h"
#include "engine/shader/testing/BlockLayout.h"
#include "engine/shader/testing/TechniqueCheck.h"
#include "engine/shader/tests/TechniqueText.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane::test {
namespace {

using namespace slpp;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Pair;

/// Starts each test with an empty SPIR-V cache.
class Compiler : public TechniqueTextTest {
protected:
    Compiler() { setenv(kCacheVariable, (folder / "cache").toString().c_str(), true); }
    ~Compiler() override { setenv(kCacheVariable, m_sharedCache.c_str(), true); }

    std::vector<CheckedPermutation> check(std::string_view text) {
        return checkTechniqueFile(write("Test.glfx", text));
    }

private:
    static constexpr char kCacheVariable[] = "FORMWELL_SHADER_CACHE";
    // Initialised before the constructor's body changes the variable, so it holds the folder that
    // was in use before the test.
    const std::string m_sharedCache = spirvCacheFolder().toString();
};

// The workgroup size depends on a define, so that two builds of this one text can be told apart: a
// SUBGROUP_SIZE of 8 gives a width of 16, and 1 gives 2.
constexpr char kCounter[] = R"glfx(
%buffer counter("Counter", std430) { uint value; }
%workgroup_size(SUBGROUP_SIZE * 2, 3)
void count() { atomicAdd(counter.value, 1u); }
%compute_program Count { cs = count(); }
)glfx";

TEST_F(Compiler, AStageUnitHoldsTheBranchStateAndTheVertexInputsOfItsPermutation) {
    const auto file = load(R"glfx(
%attributes
%vertex { void main() { gl_Position = vec4(0); } }
%fragment { %output(0, vec4 colour) void main() { colour = vec4(1); } }
%program P { vs = main(); fs = main(); branch Alpha { emit "#define ALPHA"; }; branch Wireframe { }; }
)glfx");
    ASSERT_TRUE(file) << logText();
    const ProgramDefinition& program = file->programs.at(0);
    const std::vector<ProgramVariant> variants = program.buildPermutations().variants;
    // Found by name, so that the test does not depend on the order in which permutations with
    // branches are built.
    const auto alpha = std::ranges::find(variants, "Alpha", &ProgramVariant::name);
    ASSERT_NE(alpha, variants.end());
    const VertexFormat* twoLines = VertexFormat("Two")
                                       .addAttribute("a_one", DataType::kFloat, 3)
                                       .addAttribute("a_two", DataType::kFloat, 2)
                                       .finalize();
    // The null format adds no attributes and uses up no location: a_one of the second format is
    // still expected at 0.
    const VertexFormat* const formats[] = {nullptr, twoLines};

    const std::string fragment = generateStageSource(ShaderStage::Fragment, {*file, program, *alpha, formats}).text;
    EXPECT_THAT(fragment, testing::StartsWith("#version 460 core\n"));
    EXPECT_THAT(fragment, HasSubstr("// pre-shader emit\n#define ALPHA\n"));
    EXPECT_THAT(fragment, HasSubstr("#define SLPP_SHADER_STAGE_FRAGMENT 1\n"));
    // The fragment stage gets the vertex inputs too, behind an #if that is false there. Each
    // attribute line ends in a backslash, so it is the empty line after them that ends the macro.
    EXPECT_THAT(fragment, HasSubstr("#if SLPP_SHADER_STAGE_VERTEX\n# define SLPP_ATTRIBUTES_DECL \\\n"
                                    "layout (location = 0) in vec3 a_one;\\\n"
                                    "layout (location = 1) in vec2 a_two;\\\n\n#endif\n"));
    // Every branch of the program gets a define, with false for those that this permutation leaves
    // out. The entry point is renamed around its call, as the technique's own function is called
    // main as well.
    EXPECT_THAT(fragment, HasSubstr("void main() {\n// branch state:\n#define Alpha true\n#define Wireframe false\n\n"
                                    " #define main SLPP_StageMain\n   main();\n #undef main\n}\n"));

    // This request has no vertex formats. The macro must exist all the same, with nothing in it,
    // since the technique's %attributes may use it.
    const std::string vertex = generateStageSource(ShaderStage::Vertex, {*file, program, variants[0]}).text;
    EXPECT_THAT(vertex, HasSubstr("# define SLPP_ATTRIBUTES_DECL \\\n\n#endif\n"));
    EXPECT_THAT(vertex, HasSubstr("#define Alpha false\n#define Wireframe false\n"));
    EXPECT_EQ(stageDebugName(ShaderStage::Vertex, {*file, program, variants[0]}), "P__Vertex");

    // The number of stages, cast to a stage, is a value that no stage has. It has to assert once
    // and give empty text.
    const ExpectAssertion unknown("Unknown shader type", 1);
    EXPECT_EQ(generateStageSource(static_cast<ShaderStage>(kShaderStages.size()), {*file, program, *alpha}).text, "");
}

// Bindings run on from one kind of resource to the next: uniform block 0, storage buffer 1,
// samplers 2, image 3. The block `never` is not used and gets no number, and the push constants
// take none either. `both` is used in two stages and is listed once.
TEST_F(Compiler, NumbersTheResourcesInUseAcrossStages) {
    const auto permutations = check(R"glfx(
// vertex format: vec3 a_position, uint a_id
%extension_vk GL_EXT_scalar_block_layout : require
%attributes
struct Light { vec3 direction; float power; vec3 colour; };
%uniform both("Both", std140) { mat4 matrix; float scale; }
%uniform never("Never") { float value; }
%uniform pushed("Pushed", push_constant) { uint first; vec2 second; }
%buffer lights("Lights", scalar, readonly) { uint count; Light at[]; }
%texture maps("map_array", sampler2D, arraysize = 3);
%texture marks("mark_image", image2D, format = r32f, writeonly);
%vertex {
    void main() { gl_Position = both.matrix * vec4(a_position + lights.at[a_id].colour, pushed.first); }
}
%fragment {
    %output(0, vec4 colour)
    void main() {
        colour = both.scale * texture(maps[2], vec2(0));
#slpp_ifdef MARKED
        imageStore(marks, ivec2(0), colour);
#slpp_endif
    }
}
%program P { vs = main(); fs = main(); branch Debug { emit "#define MARKED"; }; }
)glfx");
    // One permutation without branches and one with Debug.
    ASSERT_EQ(permutations.size(), 2u) << logText();
    EXPECT_THAT(log.lines(), IsEmpty());
    // Only Debug defines MARKED, so without it nothing stores to the image and it drops out of the
    // reflection.
    EXPECT_THAT(permutations[0].compiled.reflection.images, IsEmpty());

    const ProgramReflection& marked = permutations[1].compiled.reflection;
    // The matrix takes 64 bytes and the float 4. The size is not rounded up to a multiple of 16.
    EXPECT_THAT(marked.uniformBuffers, ElementsAre(testing::FieldsAre(0, "Both", 68, 0, 0)));
    // Only `count` has a size here, as the open array behind it adds none.
    EXPECT_THAT(marked.storageBuffers, ElementsAre(testing::FieldsAre(1, "Lights", 4, 0, 0)));
    // The array of three samplers takes a single binding, which is why the image follows at 3.
    EXPECT_EQ(marked.samplers.at(0).binding, 2u);
    EXPECT_EQ(marked.samplers.at(0).declaration.bindingName, "map_array");
    EXPECT_EQ(marked.images.at(0).binding, 3u);
    // The uint takes 4 bytes, the vec2 is aligned to 8 and ends at 16.
    EXPECT_EQ(marked.pushConstantBytes, 16u);
    EXPECT_THAT(marked.accelerationStructures, IsEmpty());

    const BlockLayout lights = blockLayouts(permutations[1].compiled).at("Lights");
    // In scalar layout nothing is padded: 4 for `count`, 12 for `direction` and 4 for `power` put
    // `colour` at 20, and one element is 12 + 4 + 12 = 28 bytes. With std430 the stride would be
    // 32.
    EXPECT_EQ(lights.offsets.at("at.colour"), 20u);
    EXPECT_THAT(lights.arrayStrides, ElementsAre(Pair("at", 28)));
}

TEST_F(Compiler, AnAccelerationStructureIsReflectedApartFromTheStorageBuffersAfterTheOtherResources) {
    const auto permutations = check(R"glfx(
%extension_vk GL_EXT_scalar_block_layout : require
%extension_vk GL_EXT_shader_explicit_arithmetic_types_int64 : require
%buffer hits("Hits", std430) { uint64_t at[]; }
%acceleration_struct scene("SceneAS") { }
%texture marks("mark_image", image2D, format = r32f, writeonly);
void find() {
    hits.at[gl_GlobalInvocationID.x] = scene;
    imageStore(marks, ivec2(0), vec4(1));
}
%compute_program Find { cs = find(); }
)glfx");
    ASSERT_EQ(permutations.size(), 1u) << logText();
    const ProgramReflection& reflection = permutations[0].compiled.reflection;
    // The block holds nothing but an open array, so its size is 0.
    EXPECT_THAT(reflection.storageBuffers, ElementsAre(testing::FieldsAre(0, "Hits", 0, 0, 0)));
    EXPECT_EQ(reflection.images.at(0).binding, 1u);
    // The structure is declared ahead of the image and is still numbered after it. The shader
    // reads it as one 64-bit value, which is the 8 bytes here.
    EXPECT_THAT(reflection.accelerationStructures, ElementsAre(testing::FieldsAre(2, "SceneAS", 8, 0, 0)));
}

// Each interface is written by one stage and read by the next: the payload goes from task to mesh,
// and `uv` and `tint` go from mesh to fragment, which reads them by their bare names.
TEST_F(Compiler, CompilesTaskAndMeshStages) {
    const auto permutations = check(R"glfx(
%extension_vk GL_EXT_mesh_shader : require
%payload { uint first; }
%per_vertex { vec2 uv; }
%per_primitive { vec4 tint; }
%task { void main() { payload.first = 1; EmitMeshTasksEXT(1, 1, 1); } }
%mesh {
    layout(triangles, max_vertices = 3, max_primitives = 1) out;
    void main() { SetMeshOutputsEXT(3, 1); per_vertex[0].uv = vec2(payload.first); per_primitive[0].tint = vec4(1); }
}
%fragment { %output(0, vec4 colour) void main() { colour = tint * uv.x; } }
%program Meshed { ts = main(); ms = main(); fs = main(); }
)glfx");
    EXPECT_EQ(permutations.size(), 1u);
    // The validator reports through the log alone, so an empty log also shows that the SPIR-V of
    // all three stages passed.
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(Compiler, GlslErrorsNameTheSourceFileAndLine) {
    write("Shade.inl",
          "#define UNUSED\nfloat early() { return 1.0; }\n\n%uniform u(\"U\") {\n    float a;\n    FAULT_IN_BLOCK\n}\n"
          "%fragment {\n    void main() {\n        FAULT_IN_FUNCTION\n    }\n}\n");
    const struct {
        const char *block, *function, *entry, *place;
    } cases[] = {{"nonsense b;", "", "main()", "Shade.inl (6) :"},
                 {"", "nonsense();", "main()", "Shade.inl (10) : 'nonsense'"},
                 {"", "", "nonsense()", "Test.glfx (7) : 'nonsense'"}};
    const auto expectLocated = [&](const auto& fault) {
        // A capture for each case, so that a line logged by an earlier one cannot satisfy it.
        const LogCapture faults;
        EXPECT_THAT(
            check(fmt::format("#define FAULT_IN_BLOCK {}\n#define FAULT_IN_FUNCTION {}\n#include \"Shade.inl\"\n"
                              "%vertex {{ void main() {{ }} }}\n%program P {{\nvs = main();\nfs = {};\n}}",
                              fault.block, fault.function, fault.entry)),
            IsEmpty());
        EXPECT_TRUE(faults.contains(fault.place)) << testing::PrintToString(faults.lines());
    };
    for (const auto& fault : cases)
        expectLocated(fault);

    // With this setting the shared text carries line markers, and the same places have to come
    // out.
    const SwitchedOn interleave(settings::interleaveShaderSourceLineNumbers);
    expectLocated(cases[0]);
    expectLocated(cases[1]);
}

TEST_F(Compiler, OnlyLinesOfTheCompilersTwoShapesAreLaidAtTheirSources) {
    const SwitchedOn interleave(settings::interleaveShaderSourceLineNumbers);
    write("Shared.inl", "float shared() { return 1.0; }\n");
    const auto file = load(
        "#include \"Shared.inl\"\n%vertex { void main() { gl_Position = vec4(0); } }\n"
        "%fragment { %output(0, vec4 colour) void main() { colour = vec4(1); } }\n"
        "%program P { vs = main(); fs = main(); }\n");
    ASSERT_TRUE(file && file->sharedSource.hasLineMarkers()) << logText();
    // The technique file comes first and its include second, so file 1 in a line of the compiler's
    // log is Shared.inl.
    ASSERT_EQ(file->dependencies().size(), 2u);
    const ProgramDefinition& program = file->programs.at(0);
    const PermutationRequest request{*file, program, program.base};
    const std::string technique = file->dependencies()[0].toString(), include = file->dependencies()[1].toString();

    // The first three lines are moved to a source. File 9 does not exist, and such a number falls
    // back to the technique file. The third keeps its own blank before the colon, hence the two in
    // the result. The other lines each miss one detail of the two shapes, and must come back
    // unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"ERROR: 1:6: 'x' : undeclared identifier", include + " (6) : 'x' : undeclared identifier"},
        {"WARNING: 9:2: a file past the last", technique + " (2) : a file past the last"},
        {"1(4) : error", include + " (4)  : error"},
        {"ERROR: 1:6", "ERROR: 1:6"},
        {"ERROR:1:6: no blank after the severity", "ERROR:1:6: no blank after the severity"},
        {" 1(4) : indented", " 1(4) : indented"},
        {"1(4): no blank before the colon", "1(4): no blank before the colon"},
        {"ERROR: 2 compilation errors.  No code generated.", "ERROR: 2 compilation errors.  No code generated."}};
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(relocateShaderLog(line, request, ShaderStage::Fragment, {}), expected + "\n");
}

TEST_F(Compiler, TheCheckFindsWhatWouldFailOnADevice) {
    // The numbers lie just or well past the limits: 33 samplers against 32, and three matrices of
    // 64 bytes, 192 in all, against 128. The last text compiles for the software driver and fails
    // only with the debugging defines, so it shows that the second round runs.
    const std::pair<const char*, const char*> cases[] = {
        {"uniform sampler2D raw; void f() { textureSize(raw, 0); }", "has image raw without a binding name"},
        {"layout(set = 1) buffer B { int a; }; void f() { a = 1; }", "Found B with descriptor set > 0!"},
        {"void missing(); void f() { missing(); }", "No function definition (body) found"},
        {"%texture t(\"t\", sampler2D, arraysize = 33); void f() { textureSize(t[0], 0); }", "uses 33 samplers"},
        {"%uniform p(\"P\", push_constant) { mat4 m[3]; } void f() { mat4 m = p.m[2]; }",
         "uses 192 bytes of push constants"},
        {"%uniform u(\"U\") { float a; } float g; void f() { g = u.a; }\n#ifdef ENABLE_GPU_ASSERT\nnonsense\n#endif",
         "does not compile"},
    };
    for (const auto& [text, fault] : cases) {
        const LogCapture faults;
        // The break in front matters for the text that ends in #endif, which needs a line to
        // itself.
        check(std::string(text) + "\n%compute_program P { cs = f(); }");
        EXPECT_TRUE(faults.contains(fault)) << text << testing::PrintToString(faults.lines());
    }
}

TEST_F(Compiler, TheCacheServesRepeatsAndSurvivesDamage) {
    const auto file = loadProgramFile(write("Test.glfx", kCounter), softwareDriverDefines());
    const auto compile = [&](const ProgramFile& source) {
        return compilePermutation({source, source.programs.at(0), source.programs.at(0).base}).value();
    };
    const CompiledProgram first = compile(*file);
    // The software driver's subgroup size of 8 is doubled to 16. The third size is left out in the
    // text and becomes 1.
    EXPECT_THAT(first.reflection.localSize, ElementsAre(16, 3, 1));
    // Only one program has been compiled so far, so the first entry is the one that belongs to it.
    const Path entry = spirvCacheFolder().listFiles().at(0);
    const std::string stored = *entry.readAll();

    // Another program's words under this one's name show that nothing is compiled.
    compile(*loadProgramFile(folder / "Test.glfx", {{"SUBGROUP_SIZE", "1"}}));
    const std::vector<Path> entries = spirvCacheFolder().listFiles();
    ASSERT_EQ(entries.size(), 2u);
    // The comparison serves as an index: if entry 0 is the first program's, it gives 1, the other
    // one, and otherwise 0. So the second program's words always land under the first one's name.
    ASSERT_TRUE(entries[entries[0] == entry].copyTo(entry));
    // A real compile would give 16. The 2 comes from the words that were copied in.
    EXPECT_EQ(compile(*file).reflection.localSize[0], 2u);

    std::string flipped = stored;
    flipped[flipped.size() / 2] ^= 1;
    // One bit flipped in the middle, a file cut off at 101 bytes, which is not a whole number of
    // words, and an empty file.
    for (const std::string& damaged : {flipped, stored.substr(0, 101), std::string()}) {
        ASSERT_TRUE(replaceFile(entry, damaged));
        // A damaged entry must lead to a new compile with the same words, and the entry on disk
        // must be put right again, byte for byte.
        EXPECT_EQ(compile(*file).spirv.values, first.spirv.values);
        EXPECT_EQ(entry.readAll(), stored);
    }
}

TEST_F(Compiler, DumpsEveryStepOnlyOnRequest) {
    check(kCounter);
    EXPECT_THAT(shaderDumpFolder().listFiles({}, true), IsEmpty());

    const SwitchedOn dumps(settings::writeShaderSource);
    // The check above has already filled the cache with this program, and every step has to be
    // dumped nonetheless.
    check(kCounter);
    for (const char* name : {"tcpp-outputs/Test.glfx", "slpp-outputs/Test.glfx",
                             "glsl-permutation/Count_default_Compute.glsl", "spv-outputs/Count_default_Compute.spv"}) {
        EXPECT_GT((shaderDumpFolder() / name).fileSize(), 0u) << name;
    }
    // This test starts by expecting the folder to be empty, so a test that dumps clears up after
    // itself.
    shaderDumpFolder().deleteDirectory();
}

TEST_F(Compiler, DumpsThePreprocessedTextOfAFileWithFaultsAndDoesNotParseIt) {
    const SwitchedOn dumps(settings::writeShaderSource);
    EXPECT_EQ(load("uint before;\n#include \"missing.glsl\"\nuint after;\n"), nullptr);
    EXPECT_THAT(logText(), testing::HasSubstr("Failed to find include: missing.glsl"));
    // This is the preprocessor's dump, written although the load gave nothing.
    const std::optional<std::string> dumped = (shaderDumpFolder() / "tcpp-outputs/Test.glfx").readAll();
    ASSERT_TRUE(dumped) << "the text that shows where the fault is";
    // The line after the failed include is there too, so the preprocessor went on to the end of
    // the file rather than stop at the fault.
    EXPECT_THAT(*dumped, testing::AllOf(testing::HasSubstr("uint before;"), testing::HasSubstr("uint after;")));
    // The dump of the next step is missing, which shows that the faulty text went no further.
    EXPECT_FALSE((shaderDumpFolder() / "slpp-outputs/Test.glfx").exists());
    shaderDumpFolder().deleteDirectory();
}

} // namespace
} // namespace morvane::test
