#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/window/dialogs/SystemDialogs.h"

namespace morvane::test {

/// Answers in the desktop's place while it lives, and records what was asked. A dialog without an answer is cancelled.
class ScriptedDialogs final : public SystemDialogs {
public:
    /// For the next file dialog and the next question that have no answer yet.
    void willChoose(std::vector<std::string> paths) { m_choices.push_back(std::move(paths)); }
    void willConfirm(bool answer) { m_confirmations.push_back(answer); }
    /// The next file dialog fails for this reason, before any answer is taken.
    void willFail(std::string reason) { m_failure = std::move(reason); }
    /// The file dialogs' answers that no dialog has taken yet.
    size_t choicesLeft() const { return m_choices.size(); }
    void forgetChoices() { m_choices.clear(); }

    std::vector<FileDialogRequest> requests;
    std::vector<std::string> questions;
    /// Paths and addresses that were handed to other programs.
    std::vector<std::string> opened;
    /// Whether a program takes the addresses handed to the browser.
    bool browserStarts = true;

    std::vector<std::string> errors() const {
        const std::lock_guard lock(m_errorMutex);
        return m_errors;
    }

    ResultOf<std::vector<std::string>> chooseFiles(const FileDialogRequest& request) override {
        requests.push_back(request);
        if (m_failure) return LocId::literal(*std::exchange(m_failure, std::nullopt));
        return next(m_choices);
    }
    bool confirm(const std::string& question) override {
        questions.push_back(question);
        return next(m_confirmations);
    }
    bool showError(const std::string& text, const std::string& caption) override {
        postError(text, caption);
        return true;
    }
    void postError(const std::string& text, const std::string&) override {
        const std::lock_guard lock(m_errorMutex);
        m_errors.push_back(text);
    }
    bool showInFileManager(const std::string& path) override {
        opened.push_back(path);
        return true;
    }
    bool openFolder(const std::string& path) override {
        opened.push_back(path);
        return true;
    }
    Future<bool> openInBrowser(const std::string& address) override {
        opened.push_back(address);
        return makeFuture(browserStarts);
    }

private:
    template <class T>
    static T next(std::deque<T>& answers) {
        if (answers.empty()) return {};
        T answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }

    std::deque<std::vector<std::string>> m_choices;
    std::deque<bool> m_confirmations;
    std::optional<std::string> m_failure;
    mutable std::mutex m_errorMutex;
    std::vector<std::string> m_errors;
    Override m_override{*this};
};

} // namespace morvane::test
