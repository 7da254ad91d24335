#pragma once

#include <span>

#include "editor/panels/DialogHost.h"
#include "engine/core/Result.h"
#include "engine/core/async/Future.h"
#include "exchange/options/ExportOptions.h"

namespace zq {

class Coordinator;
class Editor;

/// The dialog in which the user chooses how the scene is exported. Its controls edit the process-wide default export
/// options in place, so that they hold for later exports; its export button asks for a file and exports the scene with
/// them. `ExportMenu` opens and closes it.
class ExportSceneDialog final : public HostedDialog {
public:
    static ExportSceneDialog& instance();

private:
    ExportSceneDialog();

    void onOpen() override;
    void gui() override;
    void onClose() override;
};

/// Whether the scene export dialog is open, so that the Export mode's own controls stand back.
bool isExportSceneDialogOpen();

/// Where the save dialog of an export starts: the folder last exported to while it still exists, else the user's
/// export folder.
Path exportStartFolder();

/// The formats that the dialog offers, in its order.
std::span<const meshio::FileFormat> offeredExportFormats();
/// The up axis that a format always writes, which its picker shows and may not change.
std::optional<meshio::AxisConvention> fixedAxisOf(meshio::FileFormat format);

/// The export confirm button of the Export mode: it reads whether the selection or the whole scene goes, and opens the
/// scene export dialog. Absent while the dialog is open.
void guiExportConfirmButton(const GuiAccessibleState& state);

} // namespace zq
