// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "desktop_setup.h"

#include "icon_files.h"
#include "layer_texts.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QTranslator>
#include <memory>

namespace platform {

namespace {
// Qt does not take ownership of an installed translator, so it is kept here; null while none is
// installed.
std::unique_ptr<QTranslator> g_pQtTranslator;
}

bool LoadQtTranslations(const QLocale& locale)
{
    // Comes first, so the layer's texts follow locale even when Qt has no translation and false is
    // returned.
    ChooseLayerTexts(locale);
    if (g_pQtTranslator)
        QCoreApplication::removeTranslator(g_pQtTranslator.get());
    g_pQtTranslator = std::make_unique<QTranslator>();
    if (!g_pQtTranslator->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Leaves null, so the next call does not try to remove a translator that was never
        // installed.
        g_pQtTranslator.reset();
        return false;
    }
    QCoreApplication::installTranslator(g_pQtTranslator.get());
    return true;
}

void SetApplicationIcon()
{
    QStringList paths;
    QDirIterator files(":/icons", {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        paths.append(files.next());
    const QIcon icon = IconOfFiles(paths);
    // With no PNG found the icon set before stays.
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
}

COLORREF WindowColour()
{
    // Read from the palette at each call, so a later change of the palette shows in the next
    // result.
    const QColor colour = QApplication::palette().color(QPalette::Base);
    return RGB(BYTE(colour.red()), BYTE(colour.green()), BYTE(colour.blue()));
}

}  // namespace platform
