/*
 * Turns a press followed by enough movement into a file drag. press records the item and position.
 * move checks the distance and takes the dragged set from the selection callback. It refuses the
 * drag when a name holds undecoded bytes; otherwise it builds URL mime data and a stacked icon
 * image, runs them through runDrag and reports the drop action. clear forgets the press.
 */
#include "pane_views/FileDragSource.h"

#include "pane_views/FileIconProvider.h"
#include "platform/PathNames.h"

#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cmath>

FileDragSource::FileDragSource(QWidget *source) : m_source(source) {}

void FileDragSource::press(const FileItem &item, const QPointF &position)
{
    m_item = item;
    m_pressPosition = position;
    m_startedDragging = false;
}

void FileDragSource::clear()
{
    m_item.reset();
    m_startedDragging = false;
}

bool FileDragSource::move(const QPointF &position)
{
    // A press starts at most one drag. Once a drag has started, or when no press is recorded,
    // moves do nothing until the next press.
    if (m_startedDragging || !m_item)
        return false;
    const QPointF delta = position - m_pressPosition;
    // Distance is the straight line from the press point, so a move of 3 across and 4 down counts
    // as 5.
    if (std::hypot(delta.x(), delta.y()) < startDistance)
        return false;
    // This is set before the readability check, so a refused drag also counts as started and is
    // not retried on later moves of the same press.
    m_startedDragging = true;

    // Read once, now: the selection as it stands when the drag begins.
    const FileItem pressed = *m_item;
    const QList<FileItem> items = draggedItems(pressed, m_selectedItems ? m_selectedItems() : QList<FileItem>());
    if (const QStringList unreadable = unreadableNames(items); !unreadable.isEmpty()) {
        if (m_onRefused)
            m_onRefused(unreadable);
        // A refusal returns false even though the threshold was crossed.
        return false;
    }
    const qreal dpr = m_source ? m_source->devicePixelRatioF() : 1.0;
    const Qt::DropAction action = runDrag(mimeData(items), dragImage(items, dpr), hotSpot());
    if (m_onDragEnded)
        m_onDragEnded(action);
    return true;
}

Qt::DropAction FileDragSource::runDrag(QMimeData *mimeData, const QPixmap &image, const QPoint &hotSpot)
{
    // With an executor set, it replaces QDrag, and the mime data is deleted here after it returns.
    if (m_executor) {
        const Qt::DropAction action = m_executor(mimeData, image, hotSpot);
        delete mimeData;
        return action;
    }
    // Without a source widget there is nothing to drag from: the data is freed and the drop is
    // reported as ignored.
    if (!m_source) {
        delete mimeData;
        return Qt::IgnoreAction;
    }
    auto *drag = new QDrag(m_source); // owns the data; deleted with the drag
    drag->setMimeData(mimeData);
    drag->setPixmap(image);
    drag->setHotSpot(hotSpot);
    // exec blocks until the drop ends. Copy, move and link are offered, with copy as the default.
    return drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
}

QList<FileItem> FileDragSource::draggedItems(const FileItem &item, const QList<FileItem> &selection)
{
    const bool inSelection = std::any_of(selection.cbegin(), selection.cend(),
                                         [&](const FileItem &selected) { return selected.url == item.url; });
    // Items are matched by URL. Pressing a selected item drags the whole selection; an unselected
    // item is dragged alone, whatever else is selected.
    return inSelection ? selection : QList<FileItem>{item};
}

QStringList FileDragSource::unreadableNames(const QList<FileItem> &items)
{
    QStringList names;
    for (const FileItem &item : items) {
        if (PathNames::holdsUndecodedBytes(item.url))
            names.append(item.name);
    }
    return names;
}

QString FileDragSource::refusalTitle()
{
    return QStringLiteral("Could not drag");
}

QString FileDragSource::refusalMessage(const QStringList &names)
{
    constexpr qsizetype named = 5;
    QStringList lines;
    for (qsizetype i = 0; i < std::min(names.size(), named); ++i)
        lines.append(QStringLiteral("\u201c%1\u201d cannot be dragged: its name is not valid text.").arg(names.at(i)));
    // With seven names, five are quoted, followed by "2 more names are not valid text either."
    if (names.size() > named)
        lines.append(QStringLiteral("%1 more names are not valid text either.").arg(names.size() - named));
    lines.append(QStringLiteral("Nothing was dragged."));
    return lines.join(QLatin1Char('\n'));
}

QMimeData *FileDragSource::mimeData(const QList<FileItem> &items)
{
    QList<QUrl> urls;
    urls.reserve(items.size());
    for (const FileItem &item : items)
        urls.append(PathNames::fileUrl(item.url));
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

QList<QPoint> FileDragSource::imageOffsets(qsizetype count)
{
    QList<QPoint> offsets;
    offsets.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // Offsets stop growing at imageStackLimit steps, so any later entries share the last
        // offset.
        const int o = int(std::min<qsizetype>(i, imageStackLimit)) * imageStep;
        offsets.append(QPoint(o, o));
    }
    return offsets;
}

QPixmap FileDragSource::dragImage(const QList<FileItem> &items, qreal devicePixelRatio)
{
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // At most imageStackLimit + 1 icons are drawn, and the edge grows by imageStep for each icon
    // after the first.
    const qsizetype shown = std::min<qsizetype>(items.size(), imageStackLimit + 1);
    const int edge = imageEdge + int(std::max<qsizetype>(shown - 1, 0)) * imageStep;
    // The pixmap is sized in device pixels and then given the ratio, so it paints at edge logical
    // units.
    QPixmap image(QSize(edge, edge) * dpr);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QList<QPoint> offsets = imageOffsets(shown);
    // The first entry's icon on top, the others stepping right and down behind it.
    for (qsizetype i = shown - 1; i >= 0; --i) {
        const FileItem &item = items.at(i);
        const QPixmap icon = FileIconProvider::shared().pixmap(item.name, item.isDirectory, imageEdge, dpr);
        painter.drawPixmap(QRect(offsets.at(i), QSize(imageEdge, imageEdge)), icon);
    }
    return image;
}
