// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Files dropped anywhere on a frame window arrive as WM_DROPFILES.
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

// The paths of a drop as the file system's bytes: taken from the
// percent-encoded URLs, so that names that are not UTF-8 survive. A URL that
// names no local file (sftp://, from a file manager) stands as a path that
// names nothing, which opens as a missing file does: with the open error.
std::vector<std::string> DroppedPaths(const QMimeData* mime)
{
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) {
            paths.emplace_back();
            continue;
        }
        const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
        paths.push_back(QByteArray::fromPercentEncoding(encoded).toStdString());
    }
    return paths;
}

// Takes a drag that carries files.
void AcceptFiles(QDragMoveEvent* event)
{
    if (!DroppedPaths(event->mimeData()).empty())
        event->acceptProposedAction();
}

void DeliverFiles(WindowHost* host, QDropEvent* event)
{
    DropFiles drop{DroppedPaths(event->mimeData())};
    if (drop.paths.empty() || !host || !host->Owner())
        return;
    event->acceptProposedAction();
    host->Owner()->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(&drop));
}

}  // namespace

void ClientWidget::dragEnterEvent(QDragEnterEvent* event) { AcceptFiles(event); }
void ClientWidget::dragMoveEvent(QDragMoveEvent* event) { AcceptFiles(event); }
void ClientWidget::dropEvent(QDropEvent* event) { DeliverFiles(m_host, event); }

void FrameWidget::dragEnterEvent(QDragEnterEvent* event) { AcceptFiles(event); }
void FrameWidget::dragMoveEvent(QDragMoveEvent* event) { AcceptFiles(event); }
void FrameWidget::dropEvent(QDropEvent* event) { DeliverFiles(m_host, event); }

}  // namespace platform
