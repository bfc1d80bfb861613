// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Stands in for the file dialogs and message boxes: records every call with
// what the window showed at that moment, and gives the answers a test chose.
#pragma once

#include "app.h"
#include "dialogs.h"
#include "wnd.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

struct RecordedBox {
    std::string text;
    std::string caption;
    UINT type;
    const CWnd* parent;
    std::string titleThen;  // the parent's title while the box was up
};

class ScriptedDialogs : public platform::DialogHost {
public:
    ScriptedDialogs() : m_pPrevious(platform::SetDialogHost(this)) {}
    ~ScriptedDialogs() override { platform::SetDialogHost(m_pPrevious); }

    // The next file dialog is confirmed with this path.
    void Choose(std::string path) { answers.push_back({IDOK, CString(std::move(path))}); }
    // The next file dialog is cancelled.
    void Cancel() { answers.push_back({IDCANCEL, CString()}); }

    platform::FileDialogAnswer RunFileDialog(const platform::FileDialogRequest& request) override
    {
        fileDialogs.push_back(request);
        if (duringDialog)
            duringDialog();
        if (answers.empty())
            return {IDCANCEL, CString()};
        platform::FileDialogAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    int RunMessageBox(const platform::MessageBoxRequest& request) override
    {
        boxes.push_back({request.text.str(), request.caption.str(), request.type, request.parent,
                         request.parent ? request.parent->GetWindowText().str() : std::string()});
        if (duringBox)
            duringBox();
        return IDOK;
    }

    std::vector<platform::FileDialogRequest> fileDialogs;
    std::vector<RecordedBox> boxes;
    std::deque<platform::FileDialogAnswer> answers;
    std::function<void()> duringBox;     // runs while a box is up
    std::function<void()> duringDialog;  // runs while a file dialog is up

private:
    platform::DialogHost* m_pPrevious;
};
