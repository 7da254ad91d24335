#include "editor/panels/ChangedFileDialog.h"

#include "editor/panels/DialogHost.h"
#include "editor/panels/DocumentCommands.h"
#include "ui/widgets/notices/ConfirmDialog.h"

namespace zq {
namespace {

using namespace zgui;

class ChangedFileDialog final : public HostedDialog {
public:
    ChangedFileDialog() : HostedDialog({.closesOutside = false, .framed = true}) {}

    void ask(const Path& file) {
        m_text = LocString::format("Dlg.ChangedFile.Body_s", file.filename());
        setOpen(true);
    }

private:
    void gui() override {
        guiConfirmDialog("Dlg.ChangedFile.Title", m_text, [&] {
            if (zgui::gui().add(Button(kDialogCancelButton))) setOpen(false);
            Button saveAs = kDialogSaveCurrentWorkButton;
            saveAs.label = "Dlg.ChangedFile.SaveAs";
            saveAs.style = Button::Style::Outline;
            if (zgui::gui().add(std::move(saveAs))) {
                setOpen(false);
                if (state().core) state().core->saveDocument(true);
            }
            Button replace = kDialogContinueButton;
            replace.label = "Dlg.ChangedFile.Replace";
            if (zgui::gui().add(std::move(replace))) {
                setOpen(false);
                if (state().core) state().core->replaceChangedFile();
            }
        });
    }

    LocString m_text;
};

ChangedFileDialog& dialog() {
    static ChangedFileDialog instance;
    return instance;
}

const DialogRegistration registration{DialogSlot::ChangedFile, dialog()};

} // namespace

void askAboutChangedFile(const Path& file) {
    dialog().ask(file);
}

} // namespace zq
