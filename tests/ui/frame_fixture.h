// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// A real main window on the offscreen platform, shown as the program shows
// it, and helpers to read what it holds.
#pragma once

#include "kestrin_frame.h"
#include "qt/window_host.h"
#include "scripted_dialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

inline void ProcessEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The window's vertical scroll bar widget, shown or not.
inline QScrollBar* VerticalBar(const CWnd& window)
{
    for (auto* bar : window.GetHost()->TopLevel()->findChildren<QScrollBar*>())
        if (bar->orientation() == Qt::Vertical)
            return bar;
    return nullptr;
}

inline int ClientWidth(const CWnd& window)
{
    RECT r{};
    window.GetClientRect(&r);
    return r.right;
}

class FrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_pFrame = new CKestrinFrame;
        AfxGetApp()->m_pMainWnd = m_pFrame;
        m_pFrame->ShowWindow(SW_SHOWNORMAL);
        m_pFrame->UpdateWindow();
        ProcessEvents();
    }
    void TearDown() override
    {
        if (m_pFrame)
            m_pFrame->DestroyWindow();
        AfxGetApp()->m_pMainWnd = nullptr;
        ProcessEvents();
    }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const auto& line : m_pFrame->m_ppLines)
            lines.push_back(line->str());
        return lines;
    }
    // The lines appended after the four start-up lines.
    std::vector<std::string> NewLines() const
    {
        const auto all = Lines();
        return {all.begin() + 4, all.end()};
    }
    std::string Title() const { return m_pFrame->GetWindowText().str(); }
    // Makes the window as tall as a client area of height needs.
    void ResizeClientTo(int height)
    {
        RECT window{}, client{};
        m_pFrame->GetWindowRect(&window);
        m_pFrame->GetClientRect(&client);
        m_pFrame->MoveWindow(window.left, window.top, window.right - window.left,
                             window.bottom - window.top + height - client.bottom, TRUE);
        ProcessEvents();
    }

    ScriptedDialogs m_dialogs;
    CKestrinFrame* m_pFrame = nullptr;
};
