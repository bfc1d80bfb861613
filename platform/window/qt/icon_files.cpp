// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "icon_files.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <future>
#include <memory>
#include <vector>

namespace platform {

namespace {

struct IconFile {
    QSize size;
    QString path;
};

// The files' images, decoded on a thread of their own when the platform
// puts every size on each window at once (X11), or else as they are asked for.
class DecodedImages {
public:
    DecodedImages(std::vector<IconFile> files, bool ahead) : m_files(std::move(files)), m_images(m_files.size())
    {
        if (!ahead)
            return;
        try {
            m_ahead = std::async(std::launch::async, [files = m_files] {
                std::vector<QImage> images;
                for (const IconFile& file : files)
                    images.emplace_back(file.path);
                return images;
            });
        } catch (const std::system_error&) {
            // No thread: each is read when it is asked for.
        }
    }
    ~DecodedImages()
    {
        if (m_ahead.valid())
            m_ahead.wait();
    }

    const std::vector<IconFile>& Files() const { return m_files; }
    const QImage& Image(std::size_t i)
    {
        if (m_ahead.valid())
            m_images = m_ahead.get();
        if (m_images[i].isNull())
            m_images[i] = QImage(m_files[i].path);
        return m_images[i];
    }

private:
    std::vector<IconFile> m_files;  // by size, smallest first
    std::vector<QImage> m_images;
    std::future<std::vector<QImage>> m_ahead;
};

class FilesIconEngine : public QIconEngine {
public:
    explicit FilesIconEngine(std::shared_ptr<DecodedImages> images) : m_images(std::move(images)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const std::vector<IconFile>& files = m_images->Files();
        if (files.empty() || size.isEmpty())
            return {};
        // The smallest file that covers the size, or else the largest.
        const auto covers = std::find_if(files.begin(), files.end(), [&](const IconFile& file) {
            return file.size.width() >= size.width() && file.size.height() >= size.height();
        });
        const std::size_t at = covers != files.end() ? std::size_t(covers - files.begin()) : files.size() - 1;
        const QImage& image = m_images->Image(at);
        if (image.width() <= size.width() && image.height() <= size.height())
            return QPixmap::fromImage(image);
        return QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const IconFile& file : m_images->Files())
            sizes.append(file.size);
        return sizes;
    }

    QIconEngine* clone() const override { return new FilesIconEngine(m_images); }
    QString key() const override { return QStringLiteral("FilesIconEngine"); }
    bool isNull() override { return m_images->Files().empty(); }

private:
    std::shared_ptr<DecodedImages> m_images;  // shared by the icon's copies
};

// The size a path names in a folder such as "48x48", or an empty size.
QSize SizeInPath(const QString& path)
{
    for (const QString& folder : path.split(u'/')) {
        const QStringList sides = folder.split(u'x');
        bool wide = false;
        bool high = false;
        if (sides.size() != 2)
            continue;
        const QSize size(sides[0].toInt(&wide), sides[1].toInt(&high));
        if (wide && high && !size.isEmpty())
            return size;
    }
    return {};
}

}  // namespace

QIcon IconOfFiles(const QStringList& paths)
{
    std::vector<IconFile> files;
    for (const QString& path : paths)
        // From the path: reading the size from the file would load Qt's image plugins at start-up.
        if (const QSize size = SizeInPath(path); !size.isEmpty())
            files.push_back({size, path});
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.size.width() < b.size.width(); });
    const bool ahead = QGuiApplication::platformName() == QStringLiteral("xcb");
    return QIcon(new FilesIconEngine(std::make_shared<DecodedImages>(std::move(files), ahead)));
}

}  // namespace platform
