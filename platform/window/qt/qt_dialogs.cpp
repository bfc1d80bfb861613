// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Qt's file dialogs and message boxes behind CFileDialog and MessageBox.
// Whichever dialog the desktop gives (Qt's own, GTK's, the desktop portal's),
// the layer adds the default extension itself and asks before replacing the
// file it is about to name, so the question holds for the name written.
#include "dialogs.h"
#include "qt_text.h"
#include "window_host.h"
#include "wnd.h"

#include <QByteArrayView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

namespace platform {

namespace {

QWidget* ParentWidget(const CWnd* parent)
{
    return parent && parent->GetHost() ? parent->GetHost()->TopLevel() : nullptr;
}

// A box whose title and text are shown as they stand: no markup, no "[*]".
int RunBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QMessageBox box(icon, LiteralWindowTitle(title), text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return box.exec();
}

struct NameFilter {
    QString label;   // as the program gives it
    QString filter;  // as Qt hands it to the dialog
};

// A pattern in every case of its letters: GTK's dialog and the portal's match
// case-sensitively, and an image may be named GAME.XDF or game.xdf.
QStringList EveryCase(const QString& pattern)
{
    QStringList spellings{QString()};
    for (const QChar c : pattern) {
        const bool letter = c.isLetter() && c.toLower() != c.toUpper();
        QStringList grown;
        for (const QString& start : spellings) {
            if (letter) {
                grown << start + c.toLower();
                grown << start + c.toUpper();
            } else {
                grown << start + c;
            }
        }
        spellings = grown;
    }
    spellings.sort();
    spellings.removeDuplicates();
    return spellings;
}

// "description|pattern|description|pattern||" into Qt's filters. A pattern
// of "*.*" means every file, also one without a dot. The description stays
// whole before the patterns, where the portal and Qt's dialog show it; GTK's
// shows what comes before its first parenthesis.
QList<NameFilter> ParseFilter(const CString& filter)
{
    QList<NameFilter> filters;
    const QStringList parts = ToQString(filter.str()).split('|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(';', Qt::SkipEmptyParts))
            patterns << (pattern.trimmed() == "*.*" ? QStringList{"*"} : EveryCase(pattern.trimmed()));
        filters.push_back({parts[i], parts[i] + "(" + patterns.join(' ') + ")"});
    }
    return filters;
}

// Notes which dialog answered. The desktop portal's asks before replacing a
// file whatever Qt tells it, so a name it returned unchanged was asked for.
class FileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    bool AnsweredByPortal() const { return m_bPortal; }

protected:
    void accept() override
    {
        const QObject* from = sender();
        m_bPortal = from && QByteArrayView(from->metaObject()->className()) == "QXdgDesktopPortalFileDialog";
        QFileDialog::accept();
    }

private:
    bool m_bPortal = false;
};

class QtDialogHost : public DialogHost {
public:
    FileDialogAnswer RunFileDialog(const FileDialogRequest& request) override
    {
        QWidget* parent = ParentWidget(request.parent);
        const QString suffix = ToQString(request.defaultExt.str());
        QString folder;
        QString name = ToQString(request.fileName.str());
        for (;;) {
            FileDialog dialog(parent);
            Prepare(dialog, request, folder, name);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return {IDCANCEL, CString()};
            const QString chosen = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
            const QString written = WithDefaultSuffix(chosen, suffix);
            const QFileInfo target(written);
            name = target.fileName();
            if ((request.flags & OFN_PATHMUSTEXIST) && !target.dir().exists()) {
                RunBox(parent, QMessageBox::Warning, dialog.windowTitle(),
                       QString("フォルダー「%1」が見つかりません。").arg(target.absolutePath()));
                folder = NearestFolder(target.absolutePath());
                continue;
            }
            folder = target.absolutePath();
            const bool askedAlready = dialog.AnsweredByPortal() && written == chosen;
            if (!request.openFileDialog && (request.flags & OFN_OVERWRITEPROMPT) && !askedAlready &&
                !ConfirmReplace(parent, dialog.windowTitle(), target))
                continue;  // back to the dialog, at the name declined
            return {IDOK, PathFromQString(target.absoluteFilePath())};
        }
    }

    int RunMessageBox(const MessageBoxRequest& request) override
    {
        const QMessageBox::Icon icon = (request.type & MB_ICONSTOP) ? QMessageBox::Critical : QMessageBox::NoIcon;
        RunBox(ParentWidget(request.parent), icon, ToQString(request.caption.str()), ToQString(request.text.str()));
        return IDOK;
    }

private:
    static void Prepare(QFileDialog& dialog, const FileDialogRequest& request, const QString& folder,
                        const QString& name)
    {
        dialog.setAcceptMode(request.openFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // A name that does not exist is accepted in open mode; opening it tells the user.
        dialog.setFileMode((request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        // Asked here, for the name with its extension, not by the dialog for the name typed.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        const QList<NameFilter> filters = ParseFilter(request.filter);
        if (!filters.isEmpty()) {
            QStringList qtFilters;
            for (const NameFilter& f : filters)
                qtFilters << f.filter;
            dialog.setNameFilters(qtFilters);
            // Show the program's own labels where Qt's widget dialog shows its filters.
            if (auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo"))
                for (int i = 0; i < combo->count() && i < filters.size(); ++i)
                    combo->setItemText(i, filters[i].label);
        }
        if (!folder.isEmpty())
            dialog.setDirectory(folder);
        if (!name.isEmpty())
            dialog.selectFile(name);
    }

    // A name without a dot gets the default extension, as a typed GAME01 becomes GAME01.XDF.
    static QString WithDefaultSuffix(const QString& path, const QString& suffix)
    {
        const QFileInfo info(path);
        if (suffix.isEmpty() || info.isDir() || info.fileName().contains('.'))
            return path;
        return path + '.' + suffix;
    }

    // The closest folder above a missing one, for the dialog to open again in.
    static QString NearestFolder(QString path)
    {
        while (!QFileInfo(path).isDir() && QFileInfo(path).path() != path)
            path = QFileInfo(path).path();
        return path;
    }

    // Qt's own question, in the user's language once Qt's translations are loaded.
    static bool ConfirmReplace(QWidget* parent, QString title, const QFileInfo& target)
    {
        if (!target.exists() && !target.isSymLink())
            return true;
        if (title.isEmpty())
            title = QCoreApplication::translate("QFileDialog", "Save As");
        const QString question =
            QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?");
        return RunBox(parent, QMessageBox::Warning, title, question.arg(target.fileName()),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    }
};

}  // namespace

DialogHost& QtDialogs()
{
    static QtDialogHost host;
    return host;
}

}  // namespace platform
