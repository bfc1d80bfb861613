// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Qt's file dialogs and message boxes behind CFileDialog and MessageBox.
// Whichever dialog the desktop gives (Qt's own, GTK's, the desktop portal's),
// the layer adds the default extension itself, gives a name that is not UTF-8
// back its own bytes and asks before replacing the file it is about to name,
// so the question holds for the name written.
#include "dialogs.h"
#include "folder.h"
#include "layer_texts.h"
#include "qt_text.h"
#include "window_host.h"
#include "wnd.h"

#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QByteArrayView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <vector>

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

// The entries of a folder by their bytes; none when it cannot be listed.
std::vector<std::string> EntriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    platform::Folder listed;
    if (!listed.Open(folder.c_str()))
        return names;
    std::vector<char> buffer(32 * 1024);
    // A listing cut short by an error keeps the names read before it.
    static_cast<void>(
        listed.List(buffer, [&names](std::string_view name, platform::Folder::Kind) { names.emplace_back(name); }));
    return names;
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A name as a dialog shows it. Dialogs put one replacement character for
// each byte that is not UTF-8, or one for a whole run of them, so a run
// counts as one.
QString Shown(QString name)
{
    static const QRegularExpression runs(QStringLiteral("\uFFFD+"));
    return name.replace(runs, QStringLiteral("\uFFFD"));
}

bool EndsWithExtension(std::string_view name, std::string_view extension)
{
    if (name.size() <= extension.size() + 1 || name[name.size() - extension.size() - 1] != '.')
        return false;
    const std::string_view tail = name.substr(name.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(), extension.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// A dialog's answer as the file system's bytes.
struct ChosenPath {
    std::string path;
    QString ambiguous;  // the name that more than one entry of its folder is shown as
};

// What the dialog answered, as the file system's bytes where it kept them:
// the portal's answer is a URL that holds them percent-encoded; Qt's and
// GTK's dialogs answer with text, in which bytes that are not UTF-8 became
// replacement characters.
std::string AnsweredPath(const QFileDialog& dialog)
{
    const QList<QUrl> urls = dialog.selectedUrls();
    if (!urls.isEmpty() && urls.first().isLocalFile())
        return QByteArray::fromPercentEncoding(urls.first().path(QUrl::FullyEncoded).toLatin1()).toStdString();
    return QFile::encodeName(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath()).toStdString();
}

// Gives back each part of path its own bytes: a part with replacement
// characters that no entry has as it stands is the one entry of its folder
// shown as it. Where several are, none is taken.
ChosenPath OwnBytes(const std::string& path)
{
    ChosenPath chosen;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty())
            continue;
        const QString shown = ToQString(part);
        const std::string folder = chosen.path.empty() ? std::string(1, '/') : chosen.path;
        if (shown.contains(QChar::ReplacementCharacter) && !Exists(chosen.path + '/' + part)) {
            std::vector<std::string> matches;
            for (std::string& entry : EntriesOf(folder))
                if (Shown(ToQString(entry)) == Shown(shown))
                    matches.push_back(std::move(entry));
            if (matches.size() > 1) {
                chosen.ambiguous = shown;
                return chosen;
            }
            if (matches.size() == 1)
                part = matches.front();
        }
        chosen.path.append(1, '/').append(part);
    }
    if (chosen.path.empty())
        chosen.path.push_back('/');
    return chosen;
}

// The file to open for a name typed without extension: the entry with the
// default extension in any case (of several, the one in its own case first),
// else the name itself where it exists, else the name with the extension. A
// name given back with replacement characters finds the entry shown so.
ChosenPath WithDefaultExtensionToOpen(const std::string& path, const std::string& extension)
{
    const std::string name = NameOfPath(path);
    if (name.find('.') != std::string::npos || IsFolder(path))
        return {path, {}};
    const QString shown = ToQString(name);
    const bool lossy = shown.contains(QChar::ReplacementCharacter);
    std::vector<std::string> spellings;
    for (std::string& entry : EntriesOf(FolderOfPath(path))) {
        if (!EndsWithExtension(entry, extension))
            continue;
        const std::string stem = entry.substr(0, entry.size() - extension.size() - 1);
        if (stem == name || (lossy && Shown(ToQString(stem)) == Shown(shown)))
            spellings.push_back(std::move(entry));
    }
    if (spellings.empty())
        return {Exists(path) ? path : path + '.' + extension, {}};
    std::sort(spellings.begin(), spellings.end());
    const auto stemOf = [&extension](const std::string& entry) {
        return entry.substr(0, entry.size() - extension.size() - 1);
    };
    if (stemOf(spellings.front()) != stemOf(spellings.back()))
        return {path, shown + '.' + ToQString(extension)};
    const std::string folder = path.substr(0, path.size() - name.size());
    const std::string exact = stemOf(spellings.front()) + '.' + extension;
    if (std::find(spellings.begin(), spellings.end(), exact) != spellings.end())
        return {folder + exact, {}};
    return {folder + spellings.front(), {}};
}

// The name to write: one ending in the extension twice has it once (GTK's and
// the portal's dialogs leave the cursor before the proposed one), and one
// without a dot gets it, as a typed GAME01 becomes GAME01.XDF.
std::string WithDefaultExtensionToSave(std::string path, const std::string& extension)
{
    const std::string name = NameOfPath(path);
    if (EndsWithExtension(name, extension) &&
        EndsWithExtension(std::string_view(name).substr(0, name.size() - extension.size() - 1), extension))
        path.resize(path.size() - extension.size() - 1);
    else if (name.find('.') == std::string::npos && !IsFolder(path))
        path.append(1, '.').append(extension);
    return path;
}

// Hands Qt's file system model every name of folder that Qt can hold and
// the model's filters take, as a path typed into the dialog would. The model
// gathers a folder's names itself, and some Qt releases (6.8) stop at the
// first name that is not UTF-8, leaving out every name after it. Names that
// are not UTF-8 are listed by UndecodedNames.
void ListEveryName(QFileSystemModel& model, const QString& folder)
{
    const QStringList filters = model.nameFilters();
    for (const std::string& entry : EntriesOf(QFile::encodeName(folder).toStdString())) {
        const QString name = ToQString(entry);
        if (name.startsWith('.') || QFile::encodeName(name).toStdString() != entry)
            continue;
        const QString path = folder + '/' + name;
        if (QFileInfo(path).isDir() || filters.isEmpty() || QDir::match(filters, name))
            model.index(path);
    }
}

// The names of the folder a file dialog shows that are not UTF-8, as rows
// after the rows of Qt's file system model: that model looks a name up by
// its decoded text, finds no such file and leaves it out. A row shows the
// name as the layer shows such names and keeps its bytes. Qt's dialog takes
// a row without a file system entry for a folder, so FileDialog chooses
// these rows itself.
class UndecodedNames : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    struct Entry {
        QString shown;
        std::string path;  // the file system's bytes
        bool operator==(const Entry&) const = default;
    };

    // Lists the files of folder that Qt's model leaves out and its filters
    // take, in the order of their names. Rows that stand stay, with the row
    // picked among them.
    void List(const QString& folder)
    {
        auto* model = qobject_cast<QFileSystemModel*>(sourceModel());
        const QModelIndex at = model ? model->index(folder) : QModelIndex();
        const std::string bytes = QFile::encodeName(folder).toStdString();
        const QStringList filters = model ? model->nameFilters() : QStringList();
        std::vector<Entry> found;
        for (const std::string& entry : at.isValid() ? EntriesOf(bytes) : std::vector<std::string>{}) {
            const QString shown = ToQString(entry);
            const std::string path = bytes + '/' + entry;
            if (QFile::encodeName(shown).toStdString() == entry || entry.front() == '.' || IsFolder(path) ||
                (!filters.isEmpty() && !QDir::match(filters, shown)))
                continue;
            found.push_back({shown, path});
        }
        std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
            return std::tie(a.shown, a.path) < std::tie(b.shown, b.path);
        });
        if (at == m_folder && found == m_entries)
            return;
        if (!m_folder.isValid()) {
            m_entries.clear();  // not shown: their folder left Qt's model
        } else if (!m_entries.empty()) {
            const int first = sourceModel()->rowCount(m_folder);
            beginRemoveRows(mapFromSource(m_folder), first, first + int(m_entries.size()) - 1);
            m_entries.clear();
            endRemoveRows();
        }
        m_folder = at;
        if (found.empty())
            return;
        const int first = sourceModel()->rowCount(m_folder);
        beginInsertRows(mapFromSource(m_folder), first, first + int(found.size()) - 1);
        m_entries = std::move(found);
        endInsertRows();
    }

    // Qt's model sorts itself with a layout change, across which the proxy
    // keeps the indexes that it maps to that model's rows, and drops the
    // others: those of these rows (the current row, the selection) are given
    // back as they were, as the rows stay where they are.
    void setSourceModel(QAbstractItemModel* source) override
    {
        if (source)
            connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
                m_held.clear();
                m_given = 0;
                m_bLayout = true;
            });
        QIdentityProxyModel::setSourceModel(source);  // its own handlers come after the one above
        if (source)
            connect(source, &QAbstractItemModel::layoutChanged, this, [this] { m_bLayout = false; });
    }
    // While the layout changes, the indexes of these rows are noted as the
    // proxy asks for them and given back in the same order.
    QModelIndex mapFromSource(const QModelIndex& source) const override
    {
        if (m_bLayout && !source.isValid() && m_given < m_held.size()) {
            const QModelIndex& held = m_held[m_given++];
            return createIndex(held.row(), held.column(), const_cast<UndecodedNames*>(this));
        }
        return QIdentityProxyModel::mapFromSource(source);
    }

    // The entry a row shows, if it is one of these.
    const Entry* EntryAt(const QModelIndex& index) const
    {
        if (!IsEntry(index))
            return nullptr;
        const std::size_t at = std::size_t(index.row() - sourceModel()->rowCount(m_folder));
        return at < m_entries.size() ? &m_entries[at] : nullptr;
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        if (IsEntry(parent))
            return 0;
        const int rows = QIdentityProxyModel::rowCount(parent);
        return HoldsEntries(parent) ? rows + int(m_entries.size()) : rows;
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return IsEntry(parent) ? 0 : QIdentityProxyModel::columnCount(parent);
    }
    bool hasChildren(const QModelIndex& parent = {}) const override
    {
        return !IsEntry(parent) && (QIdentityProxyModel::hasChildren(parent) || HoldsEntries(parent));
    }
    bool canFetchMore(const QModelIndex& parent) const override
    {
        return !IsEntry(parent) && QIdentityProxyModel::canFetchMore(parent);
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
    {
        if (IsEntry(parent))
            return {};
        const int listed = sourceModel() ? sourceModel()->rowCount(mapToSource(parent)) : 0;
        if (HoldsEntries(parent) && row >= listed && row < listed + int(m_entries.size()) && column >= 0 &&
            column < columnCount(parent))
            return createIndex(row, column, const_cast<UndecodedNames*>(this));
        return QIdentityProxyModel::index(row, column, parent);
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        return IsEntry(child) ? mapFromSource(m_folder) : QIdentityProxyModel::parent(child);
    }
    QModelIndex sibling(int row, int column, const QModelIndex& at) const override
    {
        return index(row, column, parent(at));
    }
    QModelIndex mapToSource(const QModelIndex& proxy) const override
    {
        if (!IsEntry(proxy))
            return QIdentityProxyModel::mapToSource(proxy);
        if (m_bLayout)
            m_held.push_back(proxy);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!IsEntry(index))
            return QIdentityProxyModel::flags(index);
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const Entry* entry = EntryAt(index);
        if (!entry)
            return IsEntry(index) ? QVariant() : QIdentityProxyModel::data(index, role);
        if (index.column() != 0)
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case QFileSystemModel::FileNameRole:
            return entry->shown;
        case QFileSystemModel::FilePathRole:
            return m_folder.data(QFileSystemModel::FilePathRole).toString() + '/' + entry->shown;
        case Qt::DecorationRole:
            if (const auto* model = qobject_cast<QFileSystemModel*>(sourceModel()); model && model->iconProvider())
                return model->iconProvider()->icon(QAbstractFileIconProvider::File);
            return {};
        default:
            return {};
        }
    }

private:
    bool IsEntry(const QModelIndex& index) const
    {
        return index.isValid() && index.model() == this && index.internalPointer() == this;
    }
    bool HoldsEntries(const QModelIndex& index) const
    {
        return m_folder.isValid() && !m_entries.empty() && !IsEntry(index) && mapToSource(index) == m_folder;
    }

    QPersistentModelIndex m_folder;  // in Qt's model
    std::vector<Entry> m_entries;
    bool m_bLayout = false;                   // Qt's model changes its layout
    mutable std::vector<QModelIndex> m_held;  // rows of these names, as the proxy noted them meanwhile
    mutable std::size_t m_given = 0;
};

// Notes which dialog answered. The desktop portal's asks before replacing a
// file whatever Qt tells it, so a name it returned unchanged was asked for.
// In Qt's own dialog, the rows of names that are not UTF-8 are picked and
// chosen here, and the answer that names a row picked keeps its bytes.
class FileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    bool AnsweredByPortal() const { return m_bPortal; }
    // The bytes of the row picked, when answered is the name it put in the field.
    const std::string* Picked(const std::string& answered) const
    {
        return !m_picked.path.empty() && answered == m_pickedAnswer ? &m_picked.path : nullptr;
    }

protected:
    void accept() override
    {
        const QObject* from = sender();
        m_bPortal = from && QByteArrayView(from->metaObject()->className()) == "QXdgDesktopPortalFileDialog";
        QFileDialog::accept();
    }
    // Qt's own dialog makes its widgets and its model once it is shown.
    void showEvent(QShowEvent* event) override
    {
        QFileDialog::showEvent(event);
        auto* model = findChild<QFileSystemModel*>();
        if (m_pNames || !model)
            return;
        m_pNames = new UndecodedNames(this);
        setProxyModel(m_pNames);
        const auto list = [this, model](const QString& folder) {
            ListEveryName(*model, folder);
            if (folder == model->rootPath())
                m_pNames->List(folder);
        };
        connect(model, &QFileSystemModel::directoryLoaded, this, list);
        connect(model, &QFileSystemModel::rootPathChanged, this, list);
        connect(this, &QFileDialog::filterSelected, this, [list, model] { list(model->rootPath()); });
        for (auto* view : findChildren<QAbstractItemView*>()) {
            if (view->model() != m_pNames)
                continue;
            view->installEventFilter(this);
            view->viewport()->installEventFilter(this);
        }
        // The list and the detailed list share one selection.
        if (auto* view = findChild<QAbstractItemView*>("listView"); view && view->selectionModel())
            connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view] {
                const QModelIndexList rows = view->selectionModel()->selectedRows();
                if (rows.size() == 1)
                    Pick(rows.front(), false);
            });
        list(model->rootPath());
    }
    // Enter or a double click on a row Qt's model does not have chooses it;
    // Qt's dialog would open the folder it takes the row for.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        if (!view && watched->parent())
            view = qobject_cast<QAbstractItemView*>(watched->parent());
        QModelIndex index;
        if (event->type() == QEvent::KeyPress && view == watched) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                index = view->currentIndex();
        } else if (event->type() == QEvent::MouseButtonDblClick && view && view != watched) {
            index = view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        }
        if (!m_pNames || !Pick(index, true))
            return QFileDialog::eventFilter(watched, event);
        accept();
        return true;
    }

private:
    // A row of a name Qt's model leaves out puts that name into the name
    // field, as Qt's dialog does for its own rows (not over a name being typed).
    bool Pick(const QModelIndex& index, bool chosen)
    {
        const UndecodedNames::Entry* entry = m_pNames->EntryAt(index);
        auto* field = findChild<QLineEdit*>("fileNameEdit");
        if (!entry || !field || (!chosen && field->hasFocus()))
            return false;
        field->setText(entry->shown);
        m_picked = *entry;
        m_pickedAnswer = QFile::encodeName(QFileInfo(QFile::decodeName(entry->path.c_str())).absoluteFilePath())
                             .toStdString();
        return true;
    }

    bool m_bPortal = false;
    UndecodedNames* m_pNames = nullptr;  // owned by the dialog
    UndecodedNames::Entry m_picked;
    std::string m_pickedAnswer;  // the dialog's answer when the row picked is chosen
};

class QtDialogHost : public DialogHost {
public:
    FileDialogAnswer RunFileDialog(const FileDialogRequest& request) override
    {
        QWidget* parent = ParentWidget(request.parent);
        const std::string extension = request.defaultExt.str();
        QString folder;
        QString name = ToQString(request.fileName.str());
        for (;;) {
            FileDialog dialog(parent);
            Prepare(dialog, request, folder, name);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return {IDCANCEL, CString()};
            const std::string answered = AnsweredPath(dialog);
            const std::string* picked = dialog.Picked(answered);
            ChosenPath chosen = picked ? ChosenPath{*picked, {}} : OwnBytes(answered);
            std::string written = chosen.path;
            if (!extension.empty() && chosen.ambiguous.isEmpty()) {
                if (request.openFileDialog)
                    written = (chosen = WithDefaultExtensionToOpen(chosen.path, extension)).path;
                else
                    written = WithDefaultExtensionToSave(chosen.path, extension);
            }
            if (!chosen.ambiguous.isEmpty()) {
                RunBox(parent, QMessageBox::Warning, dialog.windowTitle(),
                       LayerString(LayerText::AmbiguousName).arg(chosen.ambiguous));
                continue;
            }
            const std::string writtenFolder = FolderOfPath(written);
            name = ToQString(NameOfPath(written));
            if ((request.flags & OFN_PATHMUSTEXIST) && !IsFolder(writtenFolder)) {
                RunBox(parent, QMessageBox::Warning, dialog.windowTitle(),
                       LayerString(LayerText::MissingFolder).arg(ToQString(writtenFolder)));
                folder = NearestFolder(ToQString(writtenFolder));
                continue;
            }
            folder = ToQString(writtenFolder);
            // The portal asked for the file it named, when that is the one written.
            const bool askedAlready = dialog.AnsweredByPortal() && written == answered;
            if (!request.openFileDialog && (request.flags & OFN_OVERWRITEPROMPT) && !askedAlready &&
                Exists(written) && !ConfirmReplace(parent, dialog.windowTitle(), name))
                continue;  // back to the dialog, at the name declined
            return {IDOK, CString(written)};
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
        // Qt's own dialog titles itself; GTK's and the portal's show only a title they are given.
        dialog.setWindowTitle(request.openFileDialog ? QCoreApplication::translate("QFileDialog", "Open")
                                                     : QCoreApplication::translate("QFileDialog", "Save As"));
        // A name that does not exist is accepted in open mode; opening it tells the user.
        dialog.setFileMode(QFileDialog::AnyFile);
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

    // The closest folder above a missing one, for the dialog to open again in.
    static QString NearestFolder(QString path)
    {
        while (!QFileInfo(path).isDir() && QFileInfo(path).path() != path)
            path = QFileInfo(path).path();
        return path;
    }

    // Qt's own question, in the user's language once Qt's translations are loaded.
    static bool ConfirmReplace(QWidget* parent, QString title, const QString& name)
    {
        if (title.isEmpty())
            title = QCoreApplication::translate("QFileDialog", "Save As");
        const QString question =
            QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?");
        return RunBox(parent, QMessageBox::Warning, title, question.arg(name), QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::No) == QMessageBox::Yes;
    }
};

}  // namespace

DialogHost& QtDialogs()
{
    static QtDialogHost host;
    return host;
}

}  // namespace platform
