/*
 * Checks how scene paths are parsed, classified, navigated and rewritten, mostly by comparing
 * printed text. A path built from malformed text, or by an append that makes no sense, is expected
 * to come out empty, so emptiness stands for failure here. Parsing and classification come first,
 * then parents and prefixes, then anchoring and prefix replacement, and last the repair of names
 * into identifiers.
 */
#include <gtest/gtest.h>

#include "libs/usd/ScenePath.h"

namespace usd {
namespace {

TEST(ScenePath, ParsesAndPrintsEveryKindOfPath) {
    // Rows for invalid text stop after the second field; aggregate initialisation leaves the other
    // flags false and the loop skips them. No row sets more than one kind flag: "/" has none, and
    // "/Model{look=red}" is a variant selection while "/Model{look=red}Geom" is a prim.
    const struct {
        const char* text;
        bool valid;
        bool prim;
        bool property;
        bool variant;
        bool target;
    } cases[] = {
        {"/", true, false, false, false, false},
        {"/World", true, true, false, false, false},
        {"/World/Mesh.points", true, false, true, false, false},
        {"/Looks/Red.outputs:surface", true, false, true, false, false},
        {"/Model{look=red}Geom", true, true, false, false, false},
        {"/Model{look=red}", true, false, false, true, false},
        {"/Model{look=}", true, false, false, true, false},
        {"/World.rel[/Target]", true, false, false, false, true},
        {"/A.inputs:x[/B.outputs:y]", true, false, false, false, true},
        {"../Sibling.x", true, false, true, false, false},
        {"Child/Grand", true, true, false, false, false},
        {".", true, true, false, false, false},
        {"", false},
        {"//A", false},
        {"/A/", false},
        {"/1A", false},
        {"/A.b.c", false},
        {"/A{v}", false},
        {"/A.x[/B", false},
        {"/A B", false},
        {"/A.r[/B.r[/C]]", false},
        {"/A.", false},
        {"/.x", false},
        {"/A//B.c", false},
        {"/A/B.c:", false},
        {"/A.r[/B.r[/C]].x", false},
    };
    for (const auto& c : cases) {
        const ScenePath path(c.text);
        EXPECT_EQ(!path.empty(), c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(path.text(), c.text);
        EXPECT_EQ(path.isPrimPath(), c.prim) << c.text;
        EXPECT_EQ(path.isPropertyPath(), c.property) << c.text;
        EXPECT_EQ(path.isVariantSelectionPath(), c.variant) << c.text;
        EXPECT_EQ(path.isTargetPath(), c.target) << c.text;
    }
}

TEST(ScenePath, NavigatesParentsNamesAndPrefixes) {
    // The colon belongs to the property's name and is no separator, so one parent() step drops all
    // of "primvars:st".
    const ScenePath points("/World/Mesh.primvars:st");
    EXPECT_EQ(points.name(), "primvars:st");
    EXPECT_EQ(points.parent().text(), "/World/Mesh");
    EXPECT_EQ(points.parent().parent().text(), "/World");
    EXPECT_EQ(ScenePath("/World").parent().text(), "/");
    EXPECT_TRUE(ScenePath("/").parent().empty());
    // A variant selection is a step of its own on the way up: Geom, then {look=red}, then /Model.
    EXPECT_EQ(ScenePath("/Model{look=red}Geom").parent().text(), "/Model{look=red}");
    EXPECT_EQ(ScenePath("/Model{look=red}").parent().text(), "/Model");
    EXPECT_TRUE(points.hasPrefix(ScenePath("/World")));
    // Prefixes match whole elements, not characters, so /World is no prefix of /WorldX.
    EXPECT_FALSE(ScenePath("/WorldX").hasPrefix(ScenePath("/World")));
    EXPECT_TRUE(ScenePath("/Model{look=red}Geom").hasPrefix(ScenePath("/Model")));
    EXPECT_EQ(ScenePath("/A{v=x}B{w=y}C").stripVariantSelections().text(), "/A/B/C");
    EXPECT_EQ(ScenePath("/World.rel[/Target]").targetPath().text(), "/Target");
    // World, Mesh and the property count one each; the root adds nothing.
    EXPECT_EQ(points.elementCount(), 3u);
    EXPECT_EQ(points.primPath().text(), "/World/Mesh");
    EXPECT_EQ(ScenePath("/").appendChild("X").text(), "/X");
    // The root cannot hold a property.
    EXPECT_TRUE(ScenePath("/").appendProperty("x").empty());
    EXPECT_TRUE(ScenePath("/A").appendProperty("bad name").empty());
    // Colons are accepted in property names but not in prim names.
    EXPECT_TRUE(ScenePath("/A").appendChild("a:b").empty());
    EXPECT_EQ(ScenePath("/A").appendProperty("primvars:st").text(), "/A.primvars:st");
    EXPECT_EQ(ScenePath("/A").name(), "A");
    EXPECT_EQ(ScenePath("/").name(), "");
}

TEST(ScenePath, AnchorsReplacesAndRelativises) {
    const ScenePath anchor("/World/Looks/Red");
    EXPECT_EQ(ScenePath("../Blue.outputs:surface").makeAbsolute(anchor).text(), "/World/Looks/Blue.outputs:surface");
    EXPECT_EQ(ScenePath("Shader").makeAbsolute(anchor).text(), "/World/Looks/Red/Shader");
    EXPECT_EQ(ScenePath(".").makeAbsolute(anchor).text(), "/World/Looks/Red");
    // Three steps up from the anchor reach the root; the fourth has no parent, which gives the
    // empty path.
    EXPECT_EQ(ScenePath("../../../..").makeAbsolute(anchor).text(), "");
    EXPECT_EQ(ScenePath("/World/Looks/Blue.x").makeRelative(anchor).text(), "../Blue.x");
    EXPECT_EQ(ScenePath("/World/Looks/Red/S").makeRelative(anchor).text(), "S");
    // Replacement also reaches the target path inside the brackets.
    EXPECT_EQ(ScenePath("/A/B.rel[/A/C]").replacePrefix(ScenePath("/A"), ScenePath("/X/Y")).text(),
              "/X/Y/B.rel[/X/Y/C]");
    EXPECT_EQ(ScenePath("/AB/C").replacePrefix(ScenePath("/A"), ScenePath("/X")).text(), "/AB/C");
    EXPECT_EQ(ScenePath("/A").appendChild("B").appendVariantSelection("v", "x").appendChild("C").text(), "/A/B{v=x}C");
    EXPECT_TRUE(ScenePath("/A.x").appendChild("B").empty());
}

TEST(ScenePath, MakesValidIdentifiers) {
    // Bytes are replaced one for one: "é" takes two bytes in UTF-8 and gives two underscores, and
    // the leading digit of "1box" is replaced, not prefixed.
    const struct {
        const char* name;
        const char* valid;
    } cases[] = {
        {"", "_"}, {"Mesh", "Mesh"}, {"1box", "_box"}, {"a b-c.d", "a_b_c_d"}, {"_ok9", "_ok9"}, {"é", "__"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(makeValidIdentifier(c.name), c.valid) << c.name;
        EXPECT_TRUE(isValidIdentifier(makeValidIdentifier(c.name)));
    }
}

} // namespace
} // namespace usd
