// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "application.h"

#include "accessible_widgets.h"
#include "app.h"
#include "desktop_setup.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QTimer>

namespace platform {

QtApplication::QtApplication(int& argc, char** argv) : m_pApplication(std::make_unique<QApplication>(argc, argv)) {}

QtApplication::~QtApplication() = default;

int RunMessageLoop() { return QCoreApplication::exec(); }

void QuitMessageLoop(int exitCode) { QCoreApplication::exit(exitCode); }

void PostToMessageLoop(std::function<void()> call) { QTimer::singleShot(0, std::move(call)); }

void PrepareApplication()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's file dialogs would store their history in the user's folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, "/dev/null");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, "/dev/null");
    LoadQtTranslations(QLocale());
    SetApplicationIcon();
    InstallAccessibleWidgets();
}

}  // namespace platform
