// Qt's file dialogs and message boxes behind CFileDialog and MessageBox.
#include "dialogs.h"
#include "qt_text.h"
#include "window_host.h"
#include "wnd.h"

#include <QComboBox>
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

struct NameFilter {
    QString label;   // as the program gives it
    QString filter;  // as Qt matches it
};

// "description|pattern|description|pattern||" into Qt's filters. A pattern
// of "*.*" means every file, also one without a dot.
QList<NameFilter> ParseFilter(const CString& filter)
{
    QList<NameFilter> filters;
    const QStringList parts = ToQString(filter.str()).split('|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            if (pattern.trimmed() == "*.*")
                pattern = "*";
        filters.push_back({parts[i], parts[i].section('(', 0, 0) + "(" + patterns.join(' ') + ")"});
    }
    return filters;
}

class QtDialogHost : public DialogHost {
public:
    FileDialogAnswer RunFileDialog(const FileDialogRequest& request) override
    {
        QFileDialog dialog(ParentWidget(request.parent));
        dialog.setAcceptMode(request.openFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // A name that does not exist is accepted in open mode; opening it tells the user.
        dialog.setFileMode((request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite,
                         request.openFileDialog || !(request.flags & OFN_OVERWRITEPROMPT));
        if (!request.defaultExt.IsEmpty())
            dialog.setDefaultSuffix(ToQString(request.defaultExt.str()));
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
        if (!request.fileName.IsEmpty())
            dialog.selectFile(ToQString(request.fileName.str()));

        while (dialog.exec() == QDialog::Accepted) {
            const QStringList chosen = dialog.selectedFiles();
            if (chosen.isEmpty())
                break;
            const QFileInfo info(chosen.first());
            if ((request.flags & OFN_PATHMUSTEXIST) && !info.dir().exists()) {
                QMessageBox::warning(&dialog, dialog.windowTitle(),
                                     QString("フォルダー「%1」が見つかりません。").arg(info.absolutePath()));
                continue;
            }
            return {IDOK, PathFromQString(info.absoluteFilePath())};
        }
        return {IDCANCEL, CString()};
    }

    int RunMessageBox(const MessageBoxRequest& request) override
    {
        const QMessageBox::Icon icon = (request.type & MB_ICONSTOP) ? QMessageBox::Critical : QMessageBox::NoIcon;
        QMessageBox box(icon, ToQString(request.caption.str()), ToQString(request.text.str()), QMessageBox::Ok,
                        ParentWidget(request.parent));
        box.exec();
        return IDOK;
    }
};

}  // namespace

DialogHost& QtDialogs()
{
    static QtDialogHost host;
    return host;
}

}  // namespace platform
