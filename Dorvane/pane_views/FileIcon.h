#pragma once

#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

// What a file or folder looks like, size x size pixels: its type's icon
// (FileIconProvider), or a thumbnail when its creator has one. The item views
// paint it with paint(); other views (favourites, open-with, find results)
// place the widget.
class FileIcon : public QWidget
{
    Q_OBJECT
public:
    // The corner radius of thumbnails, unscaled.
    static constexpr qreal thumbnailCornerRadius = 3;

    FileIcon(const QString &path, bool isDirectory, qreal size, bool showsThumbnail = false, QWidget *parent = nullptr);

    void setItem(const QString &path, bool isDirectory);
    void setIconSize(qreal size);
    QSize sizeHint() const override;

    // Draws `image` fitted into `rect` with its aspect ratio kept, centred;
    // with rounded corners (radius 3, antialiased) when `roundCorners`.
    static void paint(QPainter &painter, const QRectF &rect, const QPixmap &image, bool roundCorners);
    // The type icon of an entry at `size` logical pixels for `dpr`.
    static QPixmap iconPixmap(const QString &path, bool isDirectory, qreal size, qreal dpr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_path;
    bool m_isDirectory = false;
    qreal m_size = 16;
    bool m_showsThumbnail = false;
};
