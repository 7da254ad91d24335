/*
 * Feeds short technique texts to the shader language loader and checks what comes out: state
 * records, texture and image declarations, generated GLSL, symbols, programs with their
 * permutations, and diagnostics. Most tests go through the fixture's load, whose result tests
 * false when the text is rejected, and print logText on an unexpected failure. The tests of
 * resource types and of the symbol table call those parts directly. Objects that capture log lines
 * or expect an assertion are built ahead of the call they watch. The text in kEveryState serves
 * both the record test and the mutation test, so a change to it reaches both.
 */
#include <random>

#include "engine/shader/language/SymbolTable.h"
#include "engine/shader/tests/TechniqueText.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane::test {
namespace {

using namespace slpp;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

using Language = TechniqueTextTest;

// Directives, property names and enum type names vary in case here (%RASTER_STATE, frontface,
// cullmode::), and numbers vary in form (.5e1f, 4.f, 0x2, 1 for true). The first test expects all
// these spellings to be accepted. Base must come before early and Derived, since both refer to it
// by name.
constexpr char kEveryState[] = R"glfx(
%RASTER_STATE Wire { frontface = FrontFace::kClockwise; CullMode = cullmode::kFrontAndBack; FillMode = FillMode::kLine;
                     LineWidth = 2; PointSize = .5e1f; ProgramPointSize = 1; }
%depth_state Behind { DepthTest = true; DepthWrite = 0; DepthFunc = CompareFunction::kGreaterEqual; }
%blend_state Mix { BlendEnable = true; AlphaToOne = true; ColorMask = R | 0x2 | A; SrcFunc = BlendFunction::kSourceAlphaSat;
                   SrcFuncAlpha = BlendFunction::kDestAlpha; DstFuncRGB = BlendFunction::kInvSourceColor;
                   BlendOp = BlendOperation::kMin; OpAlpha = BlendOperation::kRevSubtract; }
%sampler_state Base { MinFilter = FilterMode::kLinearMipNearest; WrapT = WrapMode::kRepeatMirror; LodBias = -1.5; }
%texture early("early_map", sampler2DArrayShadow, Base, arraysize = 3);
%sampler_state Derived : Base { CompMode = CompareMode::kRefToTexture; CompFunc = CompareFunction::kNever; LodMax = 4.f; }
%sampler_state Fresh { Unnormalized = true; }
%texture target("target_image", uimage3D, format = RG16UI, writeonly, mip = 2);
)glfx";

TEST_F(Language, StateBlocksAndTexturesFillTheirRecords) {
    const auto file = load(kEveryState);
    ASSERT_TRUE(file) << logText();

    // The point size .5e1f is 0.5 times 10, hence 5, and ProgramPointSize = 1 is read as true.
    EXPECT_EQ(file->rasterStates.at("Wire"),
              (RasterState{FrontFace::kClockwise, CullMode::kFrontAndBack, FillMode::kLine, 2, 5, true}));
    EXPECT_EQ(file->depthStates.at("Behind"), (DepthState{true, false, CompareFunction::kGreaterEqual}));
    // A plain true for BlendEnable is stored as 255, which has the low eight bits set, and not as
    // 1.
    BlendState mix{.alphaToOne = true, .blendEnable = 255};
    // The mask R | 0x2 | A is 1 | 2 | 8, hence 0b1011, and the same values go to each attachment.
    // SrcFunc and BlendOp set colour and alpha together, then SrcFuncAlpha and OpAlpha replace the
    // alpha half. DstFuncRGB touches colour alone, so the alpha destination keeps kZero.
    mix.attachments.fill({0b1011, BlendFunction::kSourceAlphaSat, BlendFunction::kInvSourceColor, BlendOperation::kMin,
                          BlendFunction::kDestAlpha, BlendFunction::kZero, BlendOperation::kRevSubtract});
    EXPECT_EQ(file->blendStates.at("Mix"), mix);

    // These are the values of Base, which the texture early takes over by naming it as an
    // argument.
    SamplerState sampler{
        .wrapT = WrapMode::kRepeatMirror, .minFilter = FilterMode::kLinearMipNearest, .lodBias = -1.5f};
    EXPECT_EQ(file->samplers.at(0).samplerState, sampler);
    // Derived starts from the values of its parent Base and adds its own, so the same local is
    // extended instead of built anew.
    sampler.compareMode = CompareMode::kRefToTexture;
    sampler.compareFunction = CompareFunction::kNever;
    sampler.maxLod = 4;
    EXPECT_EQ(file->samplerStates.at("Derived"), sampler);
    // Without a parent a block starts from the defaults. Values of Derived, the block just before
    // it, must not carry over.
    EXPECT_EQ(file->samplerStates.at("Fresh"), SamplerState{.unnormalized = true});

    // Neither the Shadow suffix nor arraysize = 3 changes the render type. The array in question
    // is the one in the GLSL type name.
    EXPECT_EQ(samplerRenderType(file->samplers.at(0).type), TextureType::k2dArray);
    const ImageDeclaration& image = file->images.at(0);
    EXPECT_EQ(std::tuple(image.bindingName, image.level, image.format, image.access),
              std::tuple("target_image", 2, PixelFormat::RG16UI, ResourceAccess::WriteOnly));
    // The GLSL declaration uses the variable name, not the binding name, and arraysize becomes the
    // suffix [3].
    EXPECT_THAT(file->sharedSource.text(), HasSubstr("uniform sampler2DArrayShadow early[3];\n"));
    // The format is spelled RG16UI in the technique but has to be lower case inside a GLSL layout.
    EXPECT_THAT(file->sharedSource.text(), HasSubstr("layout(rg16ui) writeonly uniform uimage3D target;\n"));
}

TEST(ResourceTypes, CodesAndNamesCorrespond) {
    // Each pair is checked in both directions, so a code that prints properly but can't be parsed
    // back fails too.
    const std::pair<const char*, ProgramResourceType> types[] = {{"sampler1D", 1},
                                                                 {"image1D", 2},
                                                                 {"usampler2DArray", 401},
                                                                 {"sampler2DRectShadow", 5137},
                                                                 {"iimageCubeArray", 370}};
    for (const auto& [name, code] : types) {
        EXPECT_EQ(glslTypeName(code), name);
        EXPECT_EQ(textureResourceTypeFromName(name), code);
    }
    // There is no shadow sampler for 3D textures in GLSL, and a name without a match gives an
    // empty result instead of some default code.
    EXPECT_FALSE(textureResourceTypeFromName("sampler3DShadow"));
    // A code that is no texture type still yields a printable name, but raises an assertion as
    // well.
    const ExpectAssertion unknown{"Unknown ProgramResourceType"};
    EXPECT_EQ(glslTypeName(ResourceType::kBlock), "UNKNOWN");
}

TEST(ResourceTypes, ASamplerAsksForTheTextureOfItsShape) {
    // The i and u prefixes and the Shadow suffix have no influence on the shape, images map like
    // samplers, and Rect counts as plain 2D.
    const std::pair<const char*, TextureType> types[] = {{"sampler1D", TextureType::k1d},
                                                         {"isampler1DArray", TextureType::k1dArray},
                                                         {"sampler2DShadow", TextureType::k2d},
                                                         {"usampler2DArray", TextureType::k2dArray},
                                                         {"sampler2DRect", TextureType::k2d},
                                                         {"image3D", TextureType::k3d},
                                                         {"samplerCube", TextureType::kCubeMap},
                                                         {"samplerCubeArrayShadow", TextureType::kCubeMapArray},
                                                         {"uimageCubeArray", TextureType::kCubeMapArray}};
    for (const auto& [name, renderType] : types)
        EXPECT_EQ(samplerRenderType(*textureResourceTypeFromName(name)), renderType) << name;
    // The name samplerBuffer is known to the parser but has no texture shape. The conversion
    // asserts and falls back to k2d.
    const ExpectAssertion buffer{"Unknown sampler->Render type"};
    EXPECT_EQ(samplerRenderType(*textureResourceTypeFromName("samplerBuffer")), TextureType::k2d);
}

TEST_F(Language, ATextureWithoutABindingNameIsReportedAndKept) {
    for (const char* type : {"sampler2D", "image2D"}) {
        SCOPED_TRACE(type);
        // Among the two types of the loop the first letter is enough to tell an image from a
        // sampler.
        const bool isImage = type[0] == 'i';
        const ExpectAssertion unnamed{fmt::format("{} 'nameless' has no binding name", isImage ? "Image" : "Sampler"),
                                      1};
        // The type fills the place of the first argument, where the binding name would stand. The
        // file must still load, with the declaration kept in the list of its kind.
        const auto file = load(fmt::format("%texture nameless({});", type));
        ASSERT_TRUE(file) << logText();
        EXPECT_EQ(isImage ? file->images.size() : file->samplers.size(), 1u);
    }
}

TEST_F(Language, DirectivesBecomeGlsl) {
    // Only the listed fragment has to occur in the output. Arguments may be parted by a comma or a
    // mere blank, as in the push_constant case. Array sizes are computed, so [8][4*4][2+1] becomes
    // [8][16][3], whereas workgroup sizes are copied as written and a missing one becomes 1. An
    // unknown word such as %vertexCount passes through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"%buffer lights(\"LightBuffer\", std430, readonly) { vec4 at[]; }",
         "layout(std430) readonly buffer LightBuffer\n{\n vec4 at[]; \n}lights;"},
        {"%uniform c(\"Constants\" push_constant) {int a;}", "layout(push_constant) uniform Constants\n{\nint a;\n}c;"},
        {"%buffer_reference Node;", "\nlayout(buffer_reference) buffer Node;\n"},
        {"%buffer_reference Node(scalar, align = 8) {Node next;}",
         "layout(buffer_reference, scalar, buffer_reference_align = 8) buffer Node\n{\nNode next;\n};"},
        {"%acceleration_struct scene(\"SceneAS\") { }",
         "\nlayout(scalar) readonly buffer SceneAS\n{\nuint64_t scene;\n};"},
        {"%shared float cache[8][4*4][2+1];", "\nshared float cache[8][16][3];\n"},
        {"%workgroup_size(max(4, 2), 8)", "layout (local_size_x = max(4, 2), local_size_y =  8, local_size_z = 1) in;"},
        {"%per_vertex { flat uint id; vec2 uv[4]; }",
         "layout (location = 1) in PerVertex {\n\tflat uint id;\n\tvec2 uv[4];\n\t\n};"},
        {"%Fragment { %output(1, uint id) struct S { int a; }; }x",
         "\n#if SLPP_SHADER_STAGE_FRAGMENT\n#define main SLPP_StageMain\n  \nlayout (location = 1) out uint id;\n"
         " struct S { int a; }; \n#undef main\n#endif /* SLPP_SHADER_STAGE_... */\nx"},
        {"int f(int i) { return i %vertexCount; }", "{ return i %vertexCount; }"},
        {"%buffer b(\"B\") { struct { int x; } i; struct { int y; } j; }",
         "{\n struct { int x; } i; struct { int y; } j; \n}b;"},
        // Braces two levels deep end the body at the inner closing brace, and the rest is code of the file.
        {"%buffer b(\"B\") { struct { struct { int x; } i; } o; }", "{\n struct { struct { int x; } i; \n}b; o; }"},
    };
    for (const auto& [text, glsl] : cases) {
        const auto file = load(text);
        ASSERT_TRUE(file) << text << logText();
        // Line breaks, tabs and blanks are part of the comparison, so a change of layout in the
        // generator breaks these cases.
        EXPECT_THAT(file->sharedSource.text(), HasSubstr(glsl));
    }
}

TEST_F(Language, DeclaredResourcesEnterTheTableWithTheirAccessAndQualifiers) {
    const auto file = load(R"glfx(
%buffer lights("LightBuffer", std430, readonly) { vec4 at[]; }
%buffer all("All") { int x; }
%buffer results("Results", writeonly, scalar) { int x; }
%uniform view("View") { mat4 m; }
%uniform constants("Constants", push_constant) { int a; }
%texture target("target_image", uimage3D, format = RG16UI, writeonly);
%texture canvas("canvas_image", image2D);
%texture source("source_image", image2D, readonly);
)glfx");
    ASSERT_TRUE(file) << logText();
    // The qualifier order is that of the generator, not of the text: lights is written std430,
    // readonly but lists readonly first, while an image lists its format before its access word.
    // Without an access word a buffer or image is both readable and writable, and a uniform can
    // just be read.
    const struct {
        const char* name;
        std::vector<std::string> qualifiers;
        bool isReadable;
        bool isWritable;
    } cases[] = {
        {"lights", {"readonly", "std430"}, true, false},
        {"all", {}, true, true},
        {"results", {"writeonly", "scalar"}, false, true},
        {"view", {}, true, false},
        {"constants", {"push_constant"}, true, false},
        {"target", {"rg16ui", "writeonly"}, false, true},
        // A read-write image keeps an empty access word.
        {"canvas", {""}, true, true},
        {"source", {"readonly"}, true, false},
    };
    // The list is held in a local because the search returns an iterator into it, which is read
    // further down.
    const std::vector<Symbol> variables = file->symbols.variables();
    for (const auto& [name, qualifiers, isReadable, isWritable] : cases) {
        const auto symbol = std::ranges::find(variables, std::string_view(name), &Symbol::name);
        // The iterator is dereferenced next, so a missing symbol has to end the test here.
        ASSERT_NE(symbol, variables.end()) << name;
        EXPECT_EQ(std::tuple(symbol->qualifiers, symbol->isReadable, symbol->isWritable),
                  std::tuple(qualifiers, isReadable, isWritable))
            << name;
    }
}

TEST_F(Language, FunctionsListWhatTheyUseThroughEarlierFunctions) {
    // The function later is defined after place, which calls it. At that point it is still
    // unknown, so neither it nor the texture it samples may show up as a dependency of main.
    const auto file = load(R"glfx(
%buffer_reference Node(std430) { int value; }
%uniform view("View") { mat4 matrix; }
%texture unused("unused", sampler2D);
vec4 place(in vec3 p, float weights[4]) { return view.matrix * vec4(p, 1) + later(); }
void main() { Node node = Node(0); gl_Position = place(a_position); }
vec4 later() { return texture(unused, ab); }
)glfx");
    ASSERT_TRUE(file) << logText();
    // The dependencies come in order of name, and view is there because main calls place. The
    // expected text is one unbroken run: later would sort between gl_Position and main, and unused
    // between place and view, so either of them would break the match.
    EXPECT_THAT(
        file->sharedSource.text(),
        HasSubstr("place(a_position); }\n//variable dependency: a_position\n//variable dependency: gl_Position\n"
                  "//function dependency: main\n//function dependency: place\n//variable dependency: view\n"
                  "//buffer reference: node\n"));
}

TEST(SymbolTable, BuiltInsCarryTheNamesAndTypesOfOtherShadingLanguages) {
    // The aliases are not unique: gl_Position and gl_FragCoord share position, and gl_VertexID and
    // gl_VertexIndex share vertex_id. An alias alone therefore can't lead back to one GLSL name.
    const struct {
        const char* name;
        const char* aliasName;
        const char* aliasType;
    } cases[] = {
        {"gl_VertexID", "vertex_id", "uint"},
        {"gl_VertexIndex", "vertex_id", "uint"},
        {"gl_InstanceIndex", "instance_id", "uint"},
        {"gl_BaseInstance", "base_instance", "uint"},
        {"gl_PrimitiveID", "", ""},
        {"gl_Position", "position", ""},
        {"gl_FragCoord", "position", ""},
        {"gl_FragDepth", "depth(depth_argument)", ""},
        {"gl_SampleMaskIn", "sample_mask", ""},
        {"gl_SampleMask", "sample_mask", ""},
        {"gl_GlobalInvocationID", "", ""},
    };
    SymbolTable table;
    for (const auto& [name, aliasName, aliasType] : cases) {
        // Nothing was inserted into this table, so the built-ins have to be there from
        // construction and be found in a scope of their own name.
        const Symbol& symbol = *table.scope(name).at(name);
        EXPECT_EQ(std::tuple(symbol.aliasName, symbol.aliasType, symbol.index), std::tuple(aliasName, aliasType, -1))
            << name;
    }
}

TEST(SymbolTable, AnArraySuffixMovesToTheDeclaratorAndOnlyUnknownNamesWithThePrefixBecomeAttributes) {
    SymbolTable table;
    // The name is stored as lights, without the suffix, and the declarator keeps lights[4]. The
    // second insert thus meets the same key and replaces type and size, which leaves one symbol.
    table.insert({.isVariable = true, .typeName = "vec4", .name = "lights[4]"});
    table.insert({.isVariable = true, .typeName = "vec3", .name = "lights[2]"});
    const Symbol& lights = *table.scope("lights").at("lights");
    EXPECT_EQ(std::tuple(lights.isArray, lights.declarator, lights.typeName), std::tuple(true, "lights[2]", "vec3"));
    EXPECT_EQ(table.scope("lights").size(), 1u);

    table.insert({.isFunction = true, .name = "shade"});
    // None of these qualifies: the first is just the letter, the second has another prefix, and
    // the third merely begins with the name of a known symbol. Such references are dropped without
    // an entry.
    for (const char* unknown : {"a", "b_position", "lights_count"})
        table.reference("shade", unknown);
    EXPECT_THAT(table.scope("shade"), ElementsAre(testing::Key("shade")));
    // The prefix a_ turns an otherwise unknown name into an input of the vertex stage.
    table.reference("shade", "a_position");
    // A function that refers to itself is already in its own scope, so the size stays at two:
    // shade and a_position.
    table.reference("shade", "shade");
    const Symbol& attribute = *table.scope("shade").at("a_position");
    EXPECT_TRUE(attribute.isAttribute && attribute.isInput && attribute.stage == ShaderStage::Vertex);
    EXPECT_EQ(table.scope("shade").size(), 2u);
}

TEST_F(Language, SyntaxErrorsGiveFileLineAndCause) {
    // Columns count from 0. In the Culling case 17 is the blank before the word and 24 its last
    // letter, and the quoted text runs from 17 up to but not including 24. The value \400 is octal
    // for 256, one more than a byte can hold, and 99999999999 doesn't fit into 32 bits.
    const std::pair<const char*, const char*> cases[] = {
        {"void f() {}", "{} is forbidden in shaders due to fmt::format"},
        {"{} x", "at columns 0 to 1 \"\": {} is forbidden in shaders due to fmt::format"},
        {"%raster_state R { Culling = 1; }", "at columns 17 to 24 \" Cullin\": Unknown raster state property: Culling"},
        {"%depth_state D { Shade = 1; }", "Unknown depth state property: Shade"},
        {"%blend_state X { Shade = 1; }", "Unknown blend state property: Shade"},
        {"%sampler_state S { Shade = 1; }", "Unknown sampler state property: Shade"},
        {"%raster_state R { FrontFace = CullMode::kBack; }",
         "unexpected kCullModeBack, expecting kCounterClockwise or kClockwise"},
        {"%depth_state D { DepthTest = 1.5; }", "unexpected float, expecting integer or boolean"},
        {"%blend_state X { ColorMask = r; }", "syntax error, unexpected $undefined"},
        {"%sampler_state S { Unnormalized = 1; }", "unexpected integer, expecting boolean"},
        {"%sampler_state S { LodBias = -1; }", "unexpected '-', expecting integer or boolean or float"},
        {"%sampler_state S { LodMax = 99999999999; }", "unexpected ERROR"},
        {"%sampler_state S : Missing { }", "Cannot find parent sampler state Missing"},
        {"%texture t(\"t\", sampler2D, Missing);", "Unknown sampler state: Missing"},
        {"%texture t(\"t, sampler2D);", "unexpected ERROR"},
        {"%texture t(\"\\400\", sampler2D);", "unexpected ERROR"},
        {"%buffer b;", "Incorrect buffer_reference declaration"},
        {"%buffer b(\"B\", align = 4) { int a; }", "is this a %buffer or %buffer_reference?"},
        {"%buffer b(\"B\", push_constant) { int a; }", "is this a %buffer or %uniform?"},
        {"%uniform u(\"U\", align = 4) { int a; }", "is this a %buffer_reference or %uniform?"},
        {"%acceleration_struct s(\"s\") { }", "an %acceleration_struct needs a binding name other than its own name"},
        {"%acceleration_struct s(\"S\", push_constant) { }", "an %acceleration_struct takes only a binding name"},
        {"%acceleration_struct s;", "Incorrect buffer_reference declaration"},
        {"%uniform u(\"U\") { int a;", "unexpected end of file, expecting '}'"},
        {"%vertex { void main() { }", "unexpected end of file, expecting shader branch end"},
        {"%extension_vk GL_EXT_a : require later", "syntax error, unexpected identifier"},
        {"%extension_vk GL_EXT_a : require {}", "{} is forbidden in shaders due to fmt::format"},
        {"%extension_vk GL_EXT_a :", "unexpected end of file, expecting identifier"},
        {"%workgroup_size)", "parenthesis mismatch"},
        {"%workgroup_size(1, 2, 3, 4)", "unexpected ',', expecting ')'"},
        {"%program P { cs = f(); }", "Unknown program property: cs"},
        {"%program P { vs = f()\n; }", "flex scanner jammed"},
        {"%program P { define X = true; }", "unexpected boolean, expecting string or identifier or integer or float"},
        {"%compute_program P { branch Alpha { cs = f(); }; }", "unexpected CS"},
    };
    for (const auto& [text, cause] : cases) {
        write("Broken.inl", std::string("#define A 1\n/* two\nlines */\n") + text);
        const LogCapture faults;
        EXPECT_FALSE(load("float a;\n#include \"Broken.inl\"\n")) << text;
        // Place and cause must stand in the same log line, and the place has to name the included
        // file, not the one that includes it. The position gives 0 as its column, since the real
        // columns follow in the message.
        EXPECT_THAT(faults.lines(), testing::Contains(testing::AllOf(HasSubstr("Broken.inl(4,0): SLPP shader error"),
                                                                     HasSubstr(cause))));
    }
}

TEST_F(Language, AnExtensionEndsAtItsLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"%extension_vk GL_EXT_a\n: require\n",
         "Test.glfx(2,0): SLPP shader error at columns 0 to 0 \"\": "
         "syntax error, unexpected blob, expecting ':'"},
        {"%extension_vk GL_EXT_a :\n%buffer b;\n",
         "Test.glfx(2,0): SLPP shader error at columns 0 to 0 \"\": "
         "syntax error, unexpected buffer decl, expecting identifier"},
    };
    for (const auto& [text, fault] : cases) {
        const LogCapture faults;
        EXPECT_FALSE(load(text)) << text;
        EXPECT_THAT(faults.lines(), testing::Contains(HasSubstr(fault))) << text;
    }

    const auto file = load("%extension_vk GL_EXT_a : require\nfloat a;\n");
    ASSERT_TRUE(file) << logText();
    EXPECT_EQ(file->sharedSource.text(), "\nfloat a;\n");
}

TEST_F(Language, MutilatedFilesNeverCrash) {
    const std::string whole = std::string(kEveryState) + R"glfx(
#define TWICE(x, ...) x ## x #x __VA_ARGS__
#if defined(TWICE) && (1 << 2)
%buffer b("B\n", std430) { int a[TWICE(1)]; }
#endif
%fragment { %output(0, vec4 c) void main(int a[2]) { c = b.a; } }
%workgroup_size(4, (2)) %shared int s[2*2]; %per_vertex { flat int i[2]; }
%extension_vk A : require
%program P { vs = v(); fs = f(); branch Alpha : +Depth { emit "x"; }; <Alpha> = { fs = g(); }; }
)glfx";
    // A texture that has lost its type or its binding name asserts.
    const ExpectAssertion assertions{""};
    // This text has no binding name, so one assertion is certain to come, whatever the random cuts
    // below happen to hit.
    EXPECT_TRUE(load("%texture t(sampler2D);"));

    // The fixed seed makes a failure repeatable from one run to the next.
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        std::string text = whole;
        // Each cut takes 0 to 5 characters, and erase stops at the end of the text if fewer are
        // left. The text is far too long for two cuts to empty it, so the remainders by its size
        // stay valid.
        for (int cut = 0; cut < 2; ++cut)
            text.erase(random() % text.size(), random() % 6);
        // One character is overwritten by one of ten that mean something to the lexer or the
        // preprocessor. The 10 has to match the length of that literal.
        text[random() % text.size()] = "\"\\#%{}(),\n"[random() % 10];
        // Rounds divisible by 3 also cut off the tail and keep at least one character, which
        // covers blocks, strings and calls left open at the end of the file.
        text.resize(round % 3 ? text.size() : 1 + random() % text.size());

        const LogCapture faults;
        // Either result is fine, but a rejected text must leave a diagnostic with a position,
        // recognised by the end of its file(line,0): part.
        EXPECT_TRUE(load(text) || faults.contains(",0): ")) << text;
    }
}

TEST_F(Language, ProgramsTakeEntriesDefinesAndGroupAssignments) {
    // The raw literal hands \t and \101 to the language undecoded, so its own string rules must
    // turn them into a tab and, from octal 101 = 65, the letter A.
    const auto file = loadProgramFile(write("Test.glfx", R"glfx(
%extension_vk GL_EXT_a : require
%extension_gl GL_EXT_b : enable
%program P {
    version = 450 core;
    vs = shade(1, Alpha);
    fs = main();
    emit "#define\tQ \"\101\"";
    define Half = 0.5;
    branch Alpha { fs = own(); define Half = 0x10; };
    <Alpha, Depth> = { fs = grouped(); blend_state = Over; emit "ignored"; };
    branch Depth;
}
)glfx"),
                                      {{"GLOBAL", "1"}});
    ASSERT_TRUE(file) << logText();
    const ProgramDefinition& program = file->programs.at(0);
    EXPECT_EQ(program.version, "450 core");
    // Of the two extension directives, just the one for Vulkan is found in the program.
    EXPECT_EQ(program.extensions, "#extension GL_EXT_a : require\n");
    EXPECT_EQ(program.base.bodies[ShaderStage::Vertex].text, "shade(1, Alpha);");
    // Defines passed in from outside stand ahead of the program's own, and the float 0.5 is
    // written out with six decimals.
    EXPECT_EQ(program.base.defines.front().first, "GLOBAL");
    EXPECT_EQ(program.base.defines.back().second, "0.500000");

    const std::vector<ProgramVariant> permutations = program.buildPermutations().variants;
    // Two independent branches give four sets: none, Alpha, Depth and both, in this order. The
    // indices below rely on it.
    ASSERT_EQ(permutations.size(), 4u);
    const ProgramVariant& both = permutations[3];
    // With both branches active the group <Alpha, Depth> applies, and its grouped() wins over
    // own() from Alpha and main() from the base. Its blend state is taken as well, but its emit
    // text does not reach the code ahead of the shader.
    EXPECT_EQ(std::tuple(both.name, both.preShader, both.blendState, both.bodies[ShaderStage::Fragment].text),
              std::tuple("Alpha, Depth", "#define\tQ \"A\"\n", "Over", "grouped();"));
    // Alpha redefines Half as 0x10, written as 16. The base value has to be gone, because two
    // defines of one name would contradict each other.
    EXPECT_THAT(both.defines, testing::Contains(testing::Pair("Half", "16")));
    EXPECT_THAT(both.defines, Not(testing::Contains(testing::Pair("Half", "0.500000"))));
    // Depth alone does not fulfil the group, so the entry of the base remains.
    EXPECT_EQ(permutations[2].bodies[ShaderStage::Fragment].text, "main();");
}

TEST_F(Language, BranchesExpandToTheirConsistentSets) {
    const struct {
        const char* branches;
        // Each pair holds a requested set of branches and the set it expands to. Alpha is bit 0
        // and Depth bit 1, so with Alpha : +Depth a request for 1 becomes 3. Sets that contradict
        // an exclusion have no pair: with Alpha : -Depth there is none for 3.
        std::vector<BranchMaskPair> masks;
        // These are the distinct expanded sets in the order they first appear. The pairs {0, 0},
        // {1, 3}, {2, 2}, {3, 3} give 0, 3, 2, since the last repeats a set already made.
        std::vector<BranchMask> permutations;
        // Null stands for a load without any warning. Where one is given the program still loads
        // and expands: an activation beats an exclusion of the same branch, a duplicate counts
        // once, and an undeclared name is ignored.
        const char* warning = nullptr;
    } cases[] = {
        {"", {{0, 0}}, {0}},
        {"branch Alpha : +Depth; branch Depth;", {{0, 0}, {1, 3}, {2, 2}, {3, 3}}, {0, 3, 2}},
        {"branch Alpha : -Depth; branch Depth;", {{0, 0}, {1, 1}, {2, 2}}, {0, 1, 2}},
        {"branch Alpha : +Depth; branch Depth : +Metal, -Soft; branch Metal : +Alpha; branch Soft;",
         {{0, 0}, {1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}, {0x10000, 0x10000}},
         {0, 7, 0x10000}},
        {"branch Alpha : +Depth, -Depth; branch Depth;",
         {{0, 0}, {1, 3}, {2, 2}, {3, 3}},
         {0, 3, 2},
         "excludes an activated branch 'Depth'"},
        {"branch Depth; branch Depth;", {{0, 0}, {2, 2}}, {0, 2}, "duplicate branch 'Depth'"},
        {"branch Alpha : +Soft;", {{0, 0}, {1, 1}}, {0, 1}, "activates unknown branch 'Soft'"},
        {"branch Alpha : -Soft;", {{0, 0}, {1, 1}}, {0, 1}, "excludes unknown branch 'Soft'"},
        {"branch alpha;", {{0, 0}, {1ull << 63, 1ull << 63}}, {0, 1ull << 63}, "declares unknown branch 'alpha'"},
        {"branch Lit_Dynamic;", {{0, 0}, {1ull << 17, 1ull << 17}}, {0, 1ull << 17}},
        {"branch MergedIndices;",
         {{0, 0}, {1ull << 63, 1ull << 63}},
         {0, 1ull << 63},
         "declares unknown branch 'MergedIndices'"},
        {"branch Alpha { depth_state = A; }; branch Depth { depth_state = B; };",
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
         {0, 1, 2, 3},
         "Conflicting values for depthState permutation 'Depth'/'Alpha, Depth' ('A' / 'B')"},
    };
    for (const auto& [branches, masks, expected, warning] : cases) {
        SCOPED_TRACE(branches);
        const LogCapture warnings;
        // Doubled braces come out of the format as single ones, and the lone pair takes the
        // branches.
        const auto file = load(fmt::format("%program P {{ vs = v(); fs = f(); {} }}", branches));
        ASSERT_TRUE(file);
        const Permutations permutations = file->programs.at(0).buildPermutations();
        EXPECT_EQ(permutations.masks, masks);
        std::vector<BranchMask> made;
        for (const ProgramVariant& variant : permutations.variants)
            made.push_back(variant.ownMask);
        EXPECT_EQ(made, expected);
        // The count is exact, so a conflict reported once per permutation or any additional
        // warning fails the case.
        EXPECT_EQ(warnings.lines().size(), warning ? 1u : 0u);
        EXPECT_TRUE(!warning || warnings.contains(warning));
    }
}

TEST_F(Language, UnusableProgramsAreDroppedAloud) {
    std::string crowded;
    // This makes 32 branches, one above the limit of 31.
    for (int i = 0; i < 32; ++i)
        crowded += fmt::format("branch B{};", i);
    const auto file = load(
        "%program NoFragment { vs = v(); }\n%compute_program NoEntry { }\n"
        "%program Crowded { vs = v(); fs = f(); " +
        crowded +
        " }\n"
        "%program Meshed { ms = m(); fs = f(); raster_state = Missing; }\n"
        "%depth_state D { DepthTest = 0; } %depth_state D { DepthTest = false; } %depth_state D { }");
    ASSERT_TRUE(file);
    // Dropping a program does not fail the file. Meshed survives because a mesh entry can stand in
    // for the vertex entry, and its missing raster state merely causes a warning.
    EXPECT_THAT(file->programs, ElementsAre(testing::Field(&ProgramDefinition::name, "Meshed")));
    // The first two blocks say the same, 0 and false, and pass as one definition. The empty third
    // block differs, which explains the single warning, and its defaults are what remains.
    EXPECT_EQ(file->depthStates.at("D"), DepthState{});
    for (const char* warning :
         {"'NoFragment': program needs to have", "'NoEntry': is compute shader but has no compute shader",
          "'Crowded': has more than 31 branches", "can't find raster state 'Missing'", "Multiply defined state 'D'"}) {
        EXPECT_EQ(log.count(warning), 1) << warning;
    }
}

TEST_F(Language, AWorkgroupSizeIsAPlainNumberOrOne) {
    // Blanks around a number are fine, but a tab, a sign, a trailing letter, an expression or a
    // value out of range makes that dimension 1, as does leaving it out. The other dimensions keep
    // their values: 8a, 4 gives 1, 4, 1.
    const std::pair<const char*, std::array<int, 3>> cases[] = {
        {"%workgroup_size( 64 ,8,  2 )", {64, 8, 2}},
        {"%workgroup_size(8a, 4)", {1, 4, 1}},
        {"%workgroup_size(max(4, 2), 99999999999)", {1, 1, 1}},
        {"%workgroup_size(\t16, -2,   )", {1, 1, 1}},
    };
    for (const auto& [text, size] : cases) {
        SCOPED_TRACE(text);
        const auto file = load(text);
        ASSERT_TRUE(file) << logText();
        EXPECT_EQ(file->localSize, size);
    }
}

TEST_F(Language, ADiagnosticIsCutAt1023Characters) {
    // The name alone is longer than the limit, so the cut falls inside it: the nine characters of
    // the lead-in and 1014 letters n make 1023.
    const std::string name(1100, 'n');
    ASSERT_TRUE(load("%compute_program " + name + " { }"));
    const std::string message = "Program '" + name + "': is compute shader but has no compute shader";
    const std::vector<std::string> lines = log.lines();
    const auto reported =
        std::ranges::find_if(lines, [&](const std::string& line) { return line.find("Program 'nnn") != line.npos; });
    ASSERT_NE(reported, lines.end()) << logText();
    // The line may begin with other text, but nothing may follow the cut message.
    EXPECT_TRUE(reported->ends_with(message.substr(0, 1023))) << *reported;
    EXPECT_EQ(reported->find("has no compute shader"), std::string::npos);
}

} // namespace
} // namespace morvane::test
