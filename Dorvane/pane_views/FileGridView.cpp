/*
 * Lays out and paints a pane's icon grid over its PaneItemModel, with every cell position taken
 * from a GridMetrics that relayout rebuilds whenever the width, font, icon size, scale or row set
 * changes. A paint walks only the rows GridMetrics puts in the exposed band and draws each cell's
 * selection, icon and up to two name lines from per-path caches (m_names, m_shown,
 * m_roundedIcons). Every paint ends by handing ThumbnailStore the visible files that still lack a
 * current picture; thumbnailReady then repaints just that cell, and the next paint collects the
 * picture through lookup. The scroll bars hold the offsets, and the column count reaches the pane
 * only while the grid is visible.
 */
#include "pane_views/FileGridView.h"

#include "app/AppState.h"
#include "app/InterfaceScale.h"
#include "pane_model/PaneModel.h"
#include "pane_views/FileIcon.h"
#include "pane_views/FileListStyle.h"
#include "pane_views/PaneItemModel.h"
#include "pane_views/ThumbnailStore.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>

#include <climits>
#include <cmath>

namespace {

// The key compared against cached pictures: a missing or invalid time becomes LLONG_MIN, so two
// versions without a time count as the same file whenever their sizes match.
qint64 modifiedKey(const std::optional<QDateTime> &modifiedAt)
{
    return modifiedAt && modifiedAt->isValid() ? modifiedAt->toMSecsSinceEpoch() : LLONG_MIN;
}

// Folders and ".." keep their plain type icon; only files get thumbnails and rounded corners.
bool showsThumbnail(const FileItem &item)
{
    return !item.isDirectory && !item.isParentEntry;
}

} // namespace

FileGridView::FileGridView(AppState &state, PaneModel &pane, PaneSide side, InterfaceScale &scale, QWidget *parent)
    : PaneItemView(state, pane, side, scale, parent)
    , m_store(&ThumbnailStore::shared())
{
    turnOffItemViewBehaviour();
    // No context menu either.
    setContextMenuPolicy(Qt::NoContextMenu);
    // Always there, so the columns never depend on whether the content is
    // taller than the view (a bar that comes and goes would change them).
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setModel(m_model);

    // A new row set changes the count and so the content height; relayout rebuilds the metrics and
    // the scroll ranges.
    connect(m_model, &PaneItemModel::rowsReplaced, this, &FileGridView::relayout);
    connect(m_model, &PaneItemModel::repaintNeeded, viewport(), qOverload<>(&QWidget::update));
    // Only a shown grid follows the cursor here; a hidden one is brought to it by appeared().
    connect(&pane, &PaneModel::cursorURLChanged, this, [this] {
        if (isVisible())
            scrollToCursor(EnsureVisible);
    });
    connect(&pane, &PaneModel::gridIconSizeChanged, this, [this] {
        relayout();
        if (isVisible())
            updateColumnCount();
    });
    connect(&scale, &InterfaceScale::valueChanged, this, [this] {
        // The rounded type icons were made at the old scale's sizes, so they are dropped and
        // remade by the next paint.
        m_roundedIcons.clear();
        relayout();
        // Unlike the width and the icon size, nothing else would bring the
        // column count up to date after a zoom: Up and Down would move by
        // the old rows until the window is resized.
        if (isVisible())
            updateColumnCount();
    });
    // m_store already points at this store, so this first empties the grid's wanted set there and
    // disconnects before connecting again, the same path a later replacement takes.
    setThumbnailStore(*m_store);
    relayout();
}

FileGridView::~FileGridView()
{
    // The QPointer is null if the store went first; an empty wanted set takes this grid's requests
    // out of the store's queue.
    if (m_store)
        m_store->setWanted(this, {});
}

void FileGridView::setThumbnailStore(ThumbnailStore &store)
{
    if (m_store) {
        m_store->setWanted(this, {});
        disconnect(m_store, nullptr, this, nullptr);
    }
    // Pictures from the previous store are forgotten, so every visible file is asked for again on
    // the next paint.
    m_store = &store;
    m_shown.clear();
    connect(&store, &ThumbnailStore::thumbnailReady, this, &FileGridView::onThumbnailReady);
    viewport()->update();
}

int FileGridView::thumbnailEdge() const
{
    // Follows the icon edge of the current metrics: after relayout changes the icon size, no
    // cached picture matches this edge, and the visible files are asked for again.
    return ThumbnailStore::pixelEdge(m_metrics.iconEdge());
}

QFont FileGridView::nameFont() const
{
    return FileListStyle::font(viewport(), GridMetrics::nameFontSize, scale());
}

// ---------------------------------------------------------------------------
// Layout

void FileGridView::relayout()
{
    // The metrics need the name line spacing, the viewport width and the row count, so any of them
    // changing means calling this again.
    const QFontMetricsF font(nameFont());
    m_metrics
        = GridMetrics(scale(), m_pane.gridIconSize(), font.lineSpacing(), viewport()->width(), m_model->rowCount());
    updateGeometries();
    viewport()->update();
}

void FileGridView::updateColumnCount()
{
    m_pane.setGridColumnCount(m_metrics.columns());
}

void FileGridView::updateGeometries()
{
    const int height = viewport()->height();
    const int width = viewport()->width();
    const double rowStep = m_metrics.cellHeight() + m_metrics.spacing();
    QScrollBar *vertical = verticalScrollBar();
    // The range is the content height less the view height, floored at 0 so content shorter than
    // the view cannot scroll; content 1000.4 high in a 600-pixel view gives 0 to 401.
    vertical->setRange(0, std::max(0, int(std::ceil(m_metrics.contentHeight())) - height));
    vertical->setPageStep(std::max(1, height));
    // Three steps (one wheel notch) move one row.
    vertical->setSingleStep(std::max(1, int(std::lround(rowStep / 3))));
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, int(std::ceil(m_metrics.contentWidth())) - width));
    horizontal->setPageStep(std::max(1, width));
    // A third of a cell width per step, as the vertical bar takes a third of a row.
    horizontal->setSingleStep(std::max(1, int(std::lround(m_metrics.cellWidth() / 3))));
    QAbstractItemView::updateGeometries();
}

void FileGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    // The metrics depend on the width, so every resize relays out; the column count is written
    // only when the width itself changed, so a height-only resize does not rewrite it.
    relayout();
    const double width = viewport()->width();
    if (width != m_lastWidth) {
        m_lastWidth = width;
        if (isVisible())
            updateColumnCount();
    }
}

void FileGridView::changeEvent(QEvent *event)
{
    QAbstractItemView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        // The cached name lines were broken with the old font; relayout also picks up the new line
        // spacing.
        m_names.clear();
        relayout();
    }
}

void FileGridView::hideEvent(QHideEvent *event)
{
    QAbstractItemView::hideEvent(event);
    // Nothing of a hidden grid is read.
    if (m_store)
        m_store->setWanted(this, {});
}

QRect FileGridView::visualRect(const QModelIndex &index) const
{
    // Until relayout runs, the model can hold more rows than the metrics; such rows get an empty
    // rectangle rather than one from stale geometry.
    if (!index.isValid() || index.row() >= m_metrics.count())
        return {};
    return m_metrics.cellRect(index.row()).translated(-horizontalOffset(), -verticalOffset()).toAlignedRect();
}

QModelIndex FileGridView::indexAt(const QPoint &point) const
{
    // The viewport point is moved into content coordinates by adding the scroll offsets; a row
    // outside the model's range means no cell is there.
    const qsizetype row = m_metrics.indexAt(QPointF(point) + QPointF(horizontalOffset(), verticalOffset()));
    if (row < 0 || row >= m_model->rowCount())
        return {};
    return m_model->index(int(row));
}

void FileGridView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.row() >= m_metrics.count())
        return;
    const QRectF cell = m_metrics.cellRect(index.row());
    const double height = viewport()->height();
    const double top = verticalOffset();
    double value = top;
    switch (hint) {
    // View 300 high at offset 0 and a cell from 250 to 400: the bottom overshoots, value =
    // min(250, 100) = 100, and the cell ends at the view's bottom; for a cell taller than the view
    // the min keeps its top in sight.
    case EnsureVisible:
        // The least scrolling that shows the whole cell.
        if (cell.top() < top)
            value = cell.top();
        else if (cell.bottom() > top + height)
            value = std::min(cell.top(), cell.bottom() - height);
        break;
    case PositionAtTop:
        value = cell.top();
        break;
    case PositionAtBottom:
        value = cell.bottom() - height;
        break;
    case PositionAtCenter:
        value = cell.center().y() - height / 2;
        break;
    }
    // QScrollBar clamps the value to its range, so a position above the first row or below the
    // last stops at the ends.
    verticalScrollBar()->setValue(int(std::lround(value)));

    const double width = viewport()->width();
    const double left = horizontalOffset();
    // Horizontal scrolling happens only when the cell sticks out; floor and ceil round outwards so
    // the whole cell fits after rounding.
    if (cell.left() < left)
        horizontalScrollBar()->setValue(int(std::floor(cell.left())));
    else if (cell.right() > left + width)
        horizontalScrollBar()->setValue(int(std::ceil(std::min(cell.left(), cell.right() - width))));
}

QModelIndex FileGridView::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    // An invalid index makes QAbstractItemView's own key handling move nothing.
    return {}; // the keyboard monitor moves the pane's cursor
}

int FileGridView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int FileGridView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool FileGridView::isIndexHidden(const QModelIndex &) const
{
    return false;
}

// The selection lives in the pane (m_pane.selection()), so QAbstractItemView's rubber band and
// clicks select nothing here.
void FileGridView::setSelection(const QRect &, QItemSelectionModel::SelectionFlags) {}

QRegion FileGridView::visualRegionForSelection(const QItemSelection &) const
{
    return {};
}

// ---------------------------------------------------------------------------
// Painting

QStringList FileGridView::nameLines(const QString &name, const QFont &font, double width)
{
    // An empty name or a width of zero or less comes back whole as a single line.
    if (name.isEmpty() || width <= 0)
        return {name};
    QTextLayout layout(name, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Only the first line is laid out at the width; whatever follows becomes a second line elided
    // on the right, so a name never takes more than two lines.
    QTextLine first = layout.createLine();
    if (!first.isValid()) {
        layout.endLayout();
        return {name};
    }
    first.setLineWidth(width);
    const int end = first.textStart() + first.textLength();
    layout.endLayout();
    QString line = name.left(end);
    // Spaces left at the break are trimmed, keeping at least one character; "holiday photos.jpg"
    // breaking after "holiday " gives "holiday" and "photos.jpg", elided only if too wide.
    while (line.size() > 1 && line.back().isSpace())
        line.chop(1);
    // The whole name fitted on the first line.
    if (end >= name.size())
        return {line};
    const QFontMetricsF metrics(font);
    return {line, metrics.elidedText(name.mid(end), Qt::ElideRight, width, Qt::TextSingleLine)};
}

const QStringList &FileGridView::linesFor(const FileItem &item)
{
    const double width = m_metrics.cellWidth() - 2 * m_metrics.innerMargin();
    // ".." shares its folder's path, so the text is stored alongside to tell the two apart.
    const QString text = item.isParentEntry ? QStringLiteral("..") : item.name;
    Name &name = m_names[item.url];
    // nameLines never returns an empty list, so empty lines mean an entry just created by
    // operator[].
    if (name.lines.isEmpty() || name.width != width || name.text != text) {
        name.text = text;
        name.width = width;
        name.lines = nameLines(text, nameFont(), width);
    }
    return name.lines;
}

QPixmap FileGridView::rounded(const QPixmap &source, const QSizeF &size) const
{
    // The device-pixel size is the source fitted to `size` with its ratio kept, times dpr, at
    // least 1 by 1: a 256x128 source of ratio 1 into 64x64 at dpr 2 gives 64x32, then 128x64
    // pixels.
    const qreal dpr = viewport()->devicePixelRatioF();
    const QSize pixels
        = (source.deviceIndependentSize().scaled(size, Qt::KeepAspectRatio) * dpr).toSize().expandedTo(QSize(1, 1));
    const QPixmap scaled
        = source.size() == pixels ? source : source.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap result(scaled.size());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The scaled pixmap becomes the brush, so only the rounded rectangle is filled and the corners
    // outside its curve stay transparent.
    painter.setBrush(QBrush(scaled));
    const double radius = FileIcon::thumbnailCornerRadius * dpr; // not scaled with the interface
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(scaled.size())), radius, radius);
    painter.end();
    // Marked with the screen's ratio so it draws at its logical size.
    result.setDevicePixelRatio(dpr);
    return result;
}

QPixmap FileGridView::iconFor(const FileItem &item, const QRectF &iconRect)
{
    const qreal dpr = viewport()->devicePixelRatioF();
    // Folders, ".." and a grid without a store use the type icon as it is.
    const QPixmap icon = FileIcon::iconPixmap(item.name, item.isDirectory, iconRect.width(), dpr);
    if (!showsThumbnail(item) || !m_store)
        return icon;
    const int edge = thumbnailEdge();
    const qint64 modified = modifiedKey(item.modifiedAt);
    const auto shown = m_shown.constFind(item.url);
    // A cached picture belongs to the same file when its modification key and size both match.
    const bool sameFile = shown != m_shown.constEnd() && shown->modified == modified && shown->size == item.size;
    if (sameFile && shown->edge == edge)
        return shown->pixmap;
    // A null pixmap means the store has no picture for this file at this edge yet.
    const QPixmap thumbnail = m_store->lookup(item.url, edge, item.modifiedAt, item.size);
    if (!thumbnail.isNull()) {
        const QPixmap picture = rounded(thumbnail, iconRect.size());
        m_shown.insert(item.url, Shown{edge, modified, item.size, picture});
        return picture;
    }
    // The file is unchanged but only its picture at the old edge exists, so that picture is kept
    // until the new one arrives.
    if (sameFile)
        return shown->pixmap; // the previous size until the new one is ready
    // Keyed by the icon's cacheKey, so identical pixmap data is rounded only once; operator[]
    // inserts a null pixmap that gets filled on first use.
    QPixmap &roundedIcon = m_roundedIcons[icon.cacheKey()];
    if (roundedIcon.isNull())
        roundedIcon = rounded(icon, iconRect.size());
    return roundedIcon;
}

void FileGridView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    const QPointF offset(horizontalOffset(), verticalOffset());
    // Rows are found in content coordinates; the 1 is added because QRect::bottom() is the last
    // pixel row, not one past it.
    const auto [first, last] = m_metrics.indexesBetween(exposed.top() + offset.y(), exposed.bottom() + 1 + offset.y());
    const bool active = isActivePane();
    const QWidget *widget = viewport();
    const QColor primary = FileListStyle::primaryText(widget);
    const QFont font = nameFont();
    const double lineHeight = m_metrics.lineHeight();
    painter.setFont(font);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSet<QString> &selection = m_pane.selection();
    const qsizetype rows = m_model->rowCount();

    // i < rows guards against metrics that still count more rows than the model holds.
    for (qsizetype i = first; i <= last && i < rows; ++i) {
        const QRectF cell = m_metrics.cellRect(i).translated(-offset);
        // The band covers whole rows, but cells outside the exposed rectangle across its width are
        // skipped.
        if (!cell.intersects(exposed))
            continue;
        const FileItem &item = m_model->item(int(i));
        const bool selected = selection.contains(item.url);
        if (selected) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(active ? FileListStyle::accent(widget) : FileListStyle::unemphasizedSelection(widget));
            painter.drawRoundedRect(cell, GridMetrics::selectionRadius, GridMetrics::selectionRadius);
            painter.restore();
        }
        const QStringList lines = linesFor(item);
        // The icon and name positions depend on whether the name takes one line or two.
        const QRectF iconRect = m_metrics.iconRect(cell, int(lines.size()));
        // iconFor has already rounded the picture, so no clipping is needed here.
        FileIcon::paint(painter, iconRect, iconFor(item, iconRect), false);
        painter.setPen(selected && active ? QColor(Qt::white) : primary);
        const QRectF nameRect = m_metrics.nameRect(cell, int(lines.size()));
        for (qsizetype k = 0; k < lines.size(); ++k) {
            const QRectF lineRect(nameRect.left(), nameRect.top() + k * lineHeight, nameRect.width(), lineHeight);
            painter.drawText(lineRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, lines.at(k));
        }
    }
    painter.end();
    // Requests cover the whole viewport, not only the exposed part, so a partial repaint still
    // keeps the wanted set complete.
    requestVisibleThumbnails();
}

void FileGridView::requestVisibleThumbnails()
{
    if (!m_store)
        return;
    const double top = verticalOffset();
    const auto [first, last] = m_metrics.indexesBetween(top, top + viewport()->height());
    const qsizetype rows = m_model->rowCount();
    const int edge = thumbnailEdge();
    QList<ThumbnailRequest> wanted;
    QHash<QString, Shown> shown;
    QHash<QString, Name> names;
    // The caches are cut down to the visible rows once their combined size exceeds four times the
    // visible rows plus 256: with 40 rows on screen, pruning begins above 416 entries.
    const bool prune = m_shown.size() + m_names.size() > 4 * (last - first + 1) + 256;
    for (qsizetype i = first; i <= last && i < rows; ++i) {
        const FileItem &item = m_model->item(int(i));
        if (prune) {
            if (const auto it = m_names.constFind(item.url); it != m_names.constEnd())
                names.insert(item.url, *it);
        }
        if (!showsThumbnail(item))
            continue;
        const auto it = m_shown.constFind(item.url);
        if (it != m_shown.constEnd()) {
            if (prune)
                shown.insert(item.url, *it);
            // A current picture needs nothing; a stale one (another edge, or a changed file) is
            // asked for again while iconFor keeps showing it.
            if (it->edge == edge && it->modified == modifiedKey(item.modifiedAt) && it->size == item.size)
                continue;
        }
        wanted.append(ThumbnailRequest{item.url, edge, item.modifiedAt, item.size});
    }
    if (prune) {
        m_shown.swap(shown);
        m_names.swap(names);
    }
    // The new set replaces the grid's old one in the store, so rows scrolled out of view leave its
    // queue.
    m_store->setWanted(this, wanted);
}

void FileGridView::onThumbnailReady(const QString &path, int edge)
{
    // A picture at another edge belongs to an earlier icon size, and a hidden grid draws nothing.
    if (edge != thumbnailEdge() || !isVisible())
        return;
    // A negative row means the path is no longer in this pane.
    const int row = m_model->rowOf(path);
    if (row < 0)
        return;
    const QRect rect = visualRect(m_model->index(row));
    if (rect.intersects(viewport()->rect()))
        viewport()->update(rect);
}

// ---------------------------------------------------------------------------
// Focus

void FileGridView::appeared()
{
    m_model->flush();
    relayout();
    // Recording the width here lets a later resize to the same width skip writing the count again.
    m_lastWidth = viewport()->width();
    updateColumnCount();
    // After the page has its size: the cursor cell in the middle, and the
    // keyboard for the active pane.
    QTimer::singleShot(0, this, [this] {
        scrollToCursor(PositionAtCenter);
        if (isActivePane())
            setFocus(Qt::OtherFocusReason);
    });
}

#include "moc_FileGridView.cpp"
