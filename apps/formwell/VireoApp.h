#pragma once

#include "apps/formwell/VexaApp.h"

namespace zq {

class SingleInstanceServer;

/// The application that ships: its folders, its systems, and the documents that later starts hand to it.
class VireoApp final : public VexaApp {
public:
    /// With a size it runs without a display.
    explicit VireoApp(std::optional<Vec2i> headlessSize = {});
    ~VireoApp() override;

    void setSingleInstanceServer(std::unique_ptr<SingleInstanceServer> server);

    /// The engine's options and the document to open at start-up, which a later start hands over in the same form.
    static void declareOptions(CLI::App& parser, CommandLine& options, std::string& forUser);

    /// Also opens the document that the command line names.
    int applyOptions(const CommandLine& options) override;
    /// Asks the editor to open the document that `options` name; false when they name none.
    bool takeStartupDocument(const CommandLine& options);

private:
    void _addSystems(SystemComposition& composition) override;
    void preUpdate(double seconds) override;
    void debugUi(double seconds) override;
    void drawDeveloperPanels() override;
    void redrawBehindDialog() override;
    void serveSingleInstance();

    std::unique_ptr<SingleInstanceServer> m_server;
    bool m_headless;
};

} // namespace zq
