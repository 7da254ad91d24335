// Converts the interface's fonts and icons into ".glyphs" files.

#include <filesystem>
#include <future>
#include <iostream>

#include "generators/fonts/FontConversion.h"
#include "generators/fonts/GlyphFileWriter.h"
#include "generators/icons/outlines/Silhouette.h"

namespace morvane::glyphs {
namespace {

namespace fs = std::filesystem;

// The values are face indices in the font collection, as `cjkFont` passes them on, so their order
// must match the collection's.
enum class Region : unsigned { Japan, Korea, China, Taiwan, HongKong };

struct FontRecipe {
    /// The first is written, and the others are further names for it.
    std::vector<std::string> names;
    FontSource source;
    CharacterSet characters;
};

FontSource latinFont(const std::string& weight) {
    return {"/usr/share/fonts/opentype/inter/Inter-" + weight + ".otf"};
}

FontSource cjkFont(Region region, const std::string& weight = "Regular") {
    return {"/usr/share/fonts/opentype/noto/NotoSansCJK-" + weight + ".ttc", unsigned(region)};
}

std::vector<FontRecipe> fontRecipes(const std::string& translations) {
    // Latin, Greek and Cyrillic; then their extensions, punctuation, currencies and common symbols.
    const CharacterSet european = charactersIn({{0x20, 0x52F}, {0x1E00, 0x1EFF}, {0x2000, 0x27FF}});
    const CharacterSet ascii = charactersIn({{U' ', U'~'}, {U'°', U'°'}, {U'×', U'×'}, {U'…', U'…'}});
    // These three sets hold what the translations use, so they follow the texts whenever the
    // generator runs again.
    const CharacterSet japaneseTexts = ascii + charactersOfTexts(translations + "/ja_JP");
    const CharacterSet koreanTexts = ascii + charactersOfTexts(translations + "/ko_KR");
    const CharacterSet chineseTexts = ascii + charactersOfTexts(translations + "/zh_CN");

    // Each standard's punctuation and syllables, and its first level of ideographs.
    const CharacterSet japanese = japaneseTexts + charactersEncodedAs("EUC-JP", {0xA1A1, 0xA5FE}) +
                                  charactersEncodedAs("EUC-JP", {0xB0A1, 0xCFFE});
    const CharacterSet korean =
        koreanTexts + charactersEncodedAs("EUC-KR", {0xA1A1, 0xA4FE}) + charactersEncodedAs("EUC-KR", {0xB0A1, 0xC8FE});
    const CharacterSet simplified = chineseTexts + charactersEncodedAs("EUC-CN", {0xA1A1, 0xA3FE}) +
                                    charactersEncodedAs("EUC-CN", {0xB0A1, 0xD7FE});
    // Those two are always tried before this one.
    const CharacterSet traditional = charactersEncodedAs("BIG5", {0xA440, 0xC67E}) - japanese - simplified;
    const std::u32string cantonese = U"佢冇冧嘅咗哋啲喺嘢嚟咁噉啱嗰攞搵睇諗嬲瞓揸邨埗氹鰂";

    // The "-cache" fonts hold the basic characters and those of the translations, a subset of the
    // full font of the same name. The two symbol fonts split 0x2190 to 0x27BF between them without
    // overlap.
    std::vector<FontRecipe> recipes = {
        {{"OrvelSansCjkSC-Regular"}, cjkFont(Region::China), simplified},
        {{"OrvelSansCjkSC-Regular-cache"}, cjkFont(Region::China), chineseTexts},
        {{"OrvelSansCjkTC-Regular"}, cjkFont(Region::Taiwan), traditional},
        {{"OrvelSansCjkHC-Regular"}, cjkFont(Region::HongKong), {cantonese.begin(), cantonese.end()}},
        // Arrows and geometric shapes; then mathematical, technical and enclosed symbols.
        {{"ZqIconsDoGui"}, cjkFont(Region::Japan), charactersIn({{0x2190, 0x21FF}, {0x25A0, 0x26FF}})},
        {{"ZQ1824"}, cjkFont(Region::Japan), charactersIn({{0x2200, 0x259F}, {0x2700, 0x27BF}})},
    };
    for (const std::string weight : {"Regular", "Medium", "Bold", "ExtraBold"})
        recipes.push_back({{"OrvelSans-" + weight}, latinFont(weight), european});

    // Adds two recipes per family. The bold one carries two names, so it is converted once and
    // then copied for the extra bold.
    const auto addWeights = [&](const std::string& family, const std::string& suffix, Region region,
                                const CharacterSet& characters) {
        recipes.push_back({{family + "-Regular" + suffix}, cjkFont(region), characters});
        // The source has nothing heavier than bold.
        recipes.push_back(
            {{family + "-Bold" + suffix, family + "-ExtraBold" + suffix}, cjkFont(region, "Bold"), characters});
    };
    addWeights("OrvelSansCjk", "", Region::Japan, japanese);
    addWeights("OrvelSansCjk", "-cache", Region::Japan, japaneseTexts);
    addWeights("OrvelSansCjkK", "", Region::Korea, korean);
    addWeights("OrvelSansCjkK", "-cache", Region::Korea, koreanTexts);
    return recipes;
}

// Runs on a thread of its own, once per recipe. The copies come after the conversion, which has
// closed the file by then; with a single name there is nothing to copy.
void writeFont(const FontRecipe& recipe, const fs::path& folder) {
    const fs::path file = folder / (recipe.names.front() + ".glyphs");
    convertFont(recipe.source, recipe.characters, file);
    for (const std::string& name : std::span(recipe.names).subspan(1))
        fs::copy_file(file, folder / (name + ".glyphs"), fs::copy_options::overwrite_existing);
}

// Fills two albums in step, so that an icon has the same slot in both. The slot is its place in
// `loadIconOutlines`, the order in which IconList.cpp lists the names. The first album gets one
// silhouette per icon, the second a shape per layer with that layer's opacity.
void writeAlbums(const fs::path& folder) {
    GlyphFileWriter iconAlbum{FileKind::Album}, pictureAlbum{FileKind::Album};
    uint32_t slot = 0;
    for (const icons::IconOutline& icon : icons::loadIconOutlines()) {
        iconAlbum.beginGlyph(slot, 1);
        iconAlbum.addShape(icons::silhouette(icon));
        // The slot advances here, after both albums have used it. An icon without any area still
        // takes its slot, since the glyph is begun before its shapes.
        pictureAlbum.beginGlyph(slot++, 1);
        for (const icons::Layer& layer : icon.layers)
            pictureAlbum.addShape(icons::nonZeroContours(layer), layer.opacity);
    }
    iconAlbum.write(folder / "prm2_icons_icon.glyphs");
    pictureAlbum.write(folder / "prm2_icons_pict.glyphs");
}

/// Where the system keeps them: slim installations drop documentation.
void copyLicences(const fs::path& folder) {
    for (const std::string package : {"fonts-inter", "fonts-noto-cjk"}) {
        const fs::path licence = "/usr/share/doc/" + package + "/copyright";
        // A missing licence file is skipped without an error, so the generator still succeeds.
        if (!fs::exists(licence)) continue;
        fs::copy_file(licence, folder / (package + ".licence.txt"), fs::copy_options::overwrite_existing);
    }
}

void generate(const fs::path& programFolder, const std::string& translations) {
    const fs::path fontFolder = programFolder / "data/big/fonts";
    std::vector<std::future<void>> conversions;
    // `std::async` copies its arguments, which is needed here: the list of recipes is gone when
    // the loop ends, while the conversions may still run.
    for (const FontRecipe& recipe : fontRecipes(translations))
        conversions.push_back(std::async(std::launch::async, writeFont, recipe, fontFolder));
    // Done on this thread while the fonts are being converted. If it throws, the futures'
    // destructors wait for the conversions before the error travels on.
    writeAlbums(programFolder / "data/icons");
    copyLicences(fontFolder);
    // `get` waits and rethrows what a conversion threw, which is how a font's failure reaches
    // `main`. After the first error the others still run to their end, but their errors are not
    // reported.
    for (std::future<void>& conversion : conversions)
        conversion.get();
}

} // namespace
} // namespace morvane::glyphs

// Expects the program folder and the folder of translations. Exceptions end here as a message and
// a failing exit code, so a build step can notice them.
int main(int argc, char** argv) try {
    if (argc != 3) return EXIT_FAILURE;
    morvane::glyphs::generate(argv[1], argv[2]);
    return EXIT_SUCCESS;
} catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return EXIT_FAILURE;
}
