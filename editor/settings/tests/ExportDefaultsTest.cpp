/*
 * Checks how the process-wide export options, the import options and the export paths travel to
 * and from the user settings. Most tests put a value on one side, call a load or store function
 * and read the other side. The settings and `exportDefaults()` are shared by all the tests, so the
 * fixture puts both back before and after each one.
 */
#include "editor/settings/ExchangeSettings.h"
#include "editor/settings/ExportDefaults.h"
#include "engine/reflect/testing/DefaultSettings.h"
#include "exchange/options/ExportPaths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace meshio {
namespace {

namespace settings = morvane::settings;

struct ExportDefaults : testing::Test {
    void SetUp() override {
        morvane::test::resetToDefaults({morvane::PropertyKind::User});
        exportDefaults() = ExportOptions();
        // Set after the assignment above, which would overwrite it; the first test expects this
        // value to survive a store.
        exportDefaults().mesher = Mesher::MarchingCubes;
    }
    void TearDown() override { SetUp(); }
};

TEST_F(ExportDefaults, SettingsDeclareTheDefaultOptions) {
    const ExportOptions defaults;
    EXPECT_EQ(settings::exportFormat.defaultValue(), int(*defaults.fileFormat));
    EXPECT_EQ(settings::exportAxisConvention.defaultValue(), int(*defaults.axisConvention));
    EXPECT_EQ(settings::exportTargetTris.defaultValue(), *defaults.targetTris);
    EXPECT_EQ(settings::exportAdaptive.defaultValue(), *defaults.adaptiveAmount);
    EXPECT_EQ(settings::exportTargetRatio.defaultValue(), *defaults.targetRatio);
    // Storing the untouched defaults finds every setting equal.
    int notified = 0;
    // Counts change notifications for the format: storing a value equal to the current one must
    // not raise any.
    const morvane::ScopedSubscription subscription = settings::exportFormat.subscribe([&](const int&) { ++notified; });
    storeExportDefaultsToSettings();
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(exportDefaults().mesher, Mesher::MarchingCubes);
}

TEST_F(ExportDefaults, StoredNumbersOutOfRangeAreBroughtBack) {
    // Formats 14 and -1 both fall back to usd, while 13 still loads as vdb. The amount is clamped
    // to 0..1, so 1.7 becomes 1 and -0.2 becomes 0, and NaN loads as 1.
    const struct {
        int format;
        float adaptive;
        FileFormat loadedFormat;
        float loadedAdaptive;
    } cases[] = {{14, 1.7f, FileFormat::usd, 1.0f},
                 {-1, -0.2f, FileFormat::usd, 0.0f},
                 {13, NAN, FileFormat::vdb, 1.0f},
                 {1, 0.25f, FileFormat::glb, 0.25f}};
    for (const auto& c : cases) {
        settings::exportFormat.set(c.format);
        settings::exportAdaptive.set(c.adaptive);
        // Unit 42 comes through the load unchanged, unlike the encoding -3 and the topology 3,
        // which load as Linear and Triangles.
        settings::exportUnit.set(42);
        settings::exportColorEncoding.set(-3);
        settings::exportTopology.set(3);
        loadExportDefaultsFromSettings();
        EXPECT_EQ(exportDefaults().fileFormat, c.loadedFormat) << c.format;
        EXPECT_EQ(exportDefaults().adaptiveAmount, c.loadedAdaptive) << c.adaptive;
        EXPECT_EQ(int(*exportDefaults().unit), 42);
        EXPECT_EQ(exportDefaults().colorEncoding, ColorEncoding::Linear);
        EXPECT_EQ(exportDefaults().topology, ExportTopology::Triangles);
    }
}

TEST_F(ExportDefaults, TheTargetsAreNotLoadedButAreStored) {
    // The load leaves 60000 in the options despite the 1234, and the store then overwrites the
    // setting with it.
    settings::exportTargetTris.set(1234);
    loadExportDefaultsFromSettings();
    EXPECT_EQ(exportDefaults().targetTris, 60000u);
    storeExportDefaultsToSettings();
    EXPECT_EQ(settings::exportTargetTris.get(), 60000u);
}

TEST_F(ExportDefaults, ImportOptionsGoBothWays) {
    ImportOptions options;
    loadImportOptionsFromSettings(options);
    EXPECT_EQ(options.unit, Unit::Meters);
    EXPECT_EQ(options.expectedColorEncoding, ColorEncoding::Auto);
    options.merge = false;
    options.subdivideDensity = 64;
    storeImportOptionsToSettings(options);
    EXPECT_FALSE(settings::importMerge.get());
    EXPECT_EQ(settings::importSubdivideDensity.get(), 64);
}

TEST_F(ExportDefaults, AssetDestinationsFallBackToTheTemplate) {
    // With no destination set, the path is the template with its variables still unexpanded.
    EXPECT_EQ(assetExportPath().toString(), "$(DEFEXPORTPATH)/$(ASSETNAME)");
    settings::assetExportPath.set("/home/someone/exports/$(ASSETNAME).glb");
    EXPECT_EQ(assetExportPath().toString(), "/home/someone/exports/$(ASSETNAME).glb");
    rememberLastExportPath(morvane::Path(morvane::PathRoot::RawExternal, "/tmp/scene.glb"));
    EXPECT_EQ(settings::lastExportPath.get(), "/tmp/scene.glb");
}

} // namespace
} // namespace meshio
