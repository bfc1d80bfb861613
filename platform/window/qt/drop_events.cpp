// Files dropped on a frame window's client area arrive as WM_DROPFILES.
#include "widgets.h"
#include "window_host.h"

#include "drop.h"
#include "wnd.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace platform {

namespace {

// The local paths of a drop as the file system's bytes: taken from the
// percent-encoded URLs, so that names that are not UTF-8 survive.
std::vector<std::string> LocalPaths(const QMimeData* mime)
{
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
        paths.push_back(QByteArray::fromPercentEncoding(encoded).toStdString());
    }
    return paths;
}

}  // namespace

void ClientWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!LocalPaths(event->mimeData()).empty())
        event->acceptProposedAction();
}

void ClientWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (!LocalPaths(event->mimeData()).empty())
        event->acceptProposedAction();
}

void ClientWidget::dropEvent(QDropEvent* event)
{
    DropFiles drop{LocalPaths(event->mimeData())};
    if (drop.paths.empty() || !m_host || !m_host->Owner())
        return;
    event->acceptProposedAction();
    m_host->Owner()->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(&drop));
}

}  // namespace platform
