/*
 * Shows an entry's type icon, either as a fixed-size widget that passes mouse events through or
 * through the static paint that item views call with their own pixmap. The widget keeps a path, a
 * directory flag and a size, fetches the icon from FileIconProvider by file name on every paint,
 * and clips it to rounded corners when it was made for thumbnails.
 */
#include "pane_views/FileIcon.h"

#include "pane_views/FileIconProvider.h"
#include "platform/PathNames.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

FileIcon::FileIcon(const QString &path, bool isDirectory, qreal size, bool showsThumbnail, QWidget *parent)
    : QWidget(parent)
    , m_path(path)
    , m_isDirectory(isDirectory)
    , m_size(size)
    , m_showsThumbnail(showsThumbnail)
{
    // Clicks go to the widget behind, such as the row the icon sits in.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void FileIcon::setItem(const QString &path, bool isDirectory)
{
    m_path = path;
    m_isDirectory = isDirectory;
    update();
}

void FileIcon::setIconSize(qreal size)
{
    m_size = size;
    setFixedSize(sizeHint());
    update();
}

QSize FileIcon::sizeHint() const
{
    // Fractional sizes round up, to at least 1: 20.5 gives 21 by 21.
    const int edge = std::max(1, int(std::ceil(m_size)));
    return {edge, edge};
}

QPixmap FileIcon::iconPixmap(const QString &path, bool isDirectory, qreal size, qreal dpr)
{
    // The type icon depends only on the file name, not on the folder; the size is rounded to at
    // least 1.
    return FileIconProvider::shared().pixmap(PathNames::fileName(path), isDirectory,
                                             std::max(1, int(std::lround(size))), dpr);
}

void FileIcon::paint(QPainter &painter, const QRectF &rect, const QPixmap &image, bool roundCorners)
{
    if (image.isNull() || rect.isEmpty())
        return;
    const QSizeF imageSize = image.deviceIndependentSize();
    // A 64x32 image into a 48x48 rectangle fits as 48x24, centred with 12 pixels above and below.
    const QSizeF fitted = imageSize.scaled(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    if (!roundCorners) {
        // The source rectangle is in device pixels, so a high-ratio pixmap is drawn in full.
        painter.drawPixmap(target, image, QRectF(QPointF(0, 0), image.size()));
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addRoundedRect(target, thumbnailCornerRadius, thumbnailCornerRadius);
    // IntersectClip keeps any clip the caller already set.
    painter.setClipPath(path, Qt::IntersectClip);
    painter.drawPixmap(target, image, QRectF(QPointF(0, 0), image.size()));
    painter.restore();
}

void FileIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(QPointF(0, 0), QSizeF(m_size, m_size)),
          iconPixmap(m_path, m_isDirectory, m_size, devicePixelRatioF()), m_showsThumbnail);
}
