#include "editor/panels/ChangedFileDialog.h"

#include "editor/input/InputBinder.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/DocumentCommands.h"
#include "ui/widgets/notices/ConfirmDialog.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

namespace zq {
namespace {

using namespace zgui;

/// A question for each refusal of a save, with the label of the button that saves all the same.
struct TargetQuestion {
    const char* refusal;
    const char* title;
    const char* body;
    const char* goAhead;
};

constexpr TargetQuestion kQuestions[] = {
    {"File.ChangedOnDisk_s", "Dlg.ChangedFile.Title", "Dlg.ChangedFile.Body_s", "Dlg.ChangedFile.Replace"},
    {"File.ReadOnly_s", "Dlg.ReadOnlyFile.Title", "Dlg.ReadOnlyFile.Body_s", "Dlg.ChangedFile.Replace"},
    {"File.HardLinked_s", "Dlg.LinkedFile.Title", "Dlg.LinkedFile.Body_s", "Dlg.LinkedFile.Save"},
    {"File.FolderGone_ss", "Dlg.FolderGone.Title", "Dlg.FolderGone.Body_ss", "Dlg.FolderGone.Make"},
};

const TargetQuestion* questionFor(const LocId& refusal) {
    const auto found =
        std::ranges::find_if(kQuestions, [&](const TargetQuestion& each) { return refusal.is(each.refusal); });
    return found == std::end(kQuestions) ? nullptr : found;
}

class ChangedFileDialog final : public HostedDialog {
public:
    ChangedFileDialog() : HostedDialog({.dialogOption = false, .framed = true}) {}

    void ask(const Path& file, const TargetQuestion& question, std::function<void(DocumentCommands&)> then) {
        m_then = std::move(then);
        m_title = question.title;
        m_text = question.refusal == std::string_view("File.FolderGone_ss")
                     ? LocString::format(question.body, file.parent().toString(), file.filename())
                     : LocString::format(question.body, file.filename());
        m_goAhead = question.goAhead;
        setOpen(true);
    }

private:
    void gui() override {
        guiConfirmDialog(m_title, m_text, [&] {
            if (zgui::gui().add(Button(kDialogCancelButton))) {
                setOpen(false);
                m_then = nullptr;
            }
            Button saveAs = kDialogSaveCurrentWorkButton;
            saveAs.label = "Dlg.ChangedFile.SaveAs";
            saveAs.style = Button::Style::Outline;
            if (zgui::gui().add(std::move(saveAs))) {
                setOpen(false);
                // Answered in the room, the save takes a free name beside the file: a dialog on the desktop would
                // stand out of the wearer's sight and hold the headset's view until someone at the desk answered it.
                const bool inRoom = state().headsetViewLive && inputBinder().isDown(NamedInput::SpatialInputInUse);
                if (DocumentCommands* core = state().core)
                    core->saveDocumentThen({.saveAs = true, .forceDialog = !inRoom}, std::exchange(m_then, nullptr));
            }
            Button replace = kDialogContinueButton;
            replace.label = m_goAhead;
            if (zgui::gui().add(std::move(replace))) {
                setOpen(false);
                const std::function<void(DocumentCommands&)> then = std::exchange(m_then, nullptr);
                if (DocumentCommands* core = state().core; core && core->replaceChangedFile() && then) then(*core);
            }
        });
    }

    const char* m_title = kQuestions[0].title;
    LocString m_text;
    const char* m_goAhead = kQuestions[0].goAhead;
    /// What was to follow the save that the question stopped; nothing for a save that was only a save.
    std::function<void(DocumentCommands&)> m_then;
};

ChangedFileDialog& dialog() {
    static ChangedFileDialog instance;
    return instance;
}

const DialogRegistration registration{DialogSlot::ChangedFile, dialog()};

} // namespace

bool isQuestionForUser(const LocId& refusal) {
    return questionFor(refusal) != nullptr;
}

void askAboutChangedFile(const Path& file, const LocId& refusal, std::function<void(DocumentCommands&)> then) {
    if (const TargetQuestion* question = questionFor(refusal)) dialog().ask(file, *question, std::move(then));
}

} // namespace zq
