/*
 * Shows a pane's entries as a single-column QListView with uniform rows. Each row is painted by
 * FileListDelegate straight from the FileItem and the view's ListColumnLayout, while a
 * FileListHeader sits in a top viewport margin. Pane signals for visible columns and widths, scale
 * changes, resizes and palette or font changes all rebuild the layout through relayoutColumns,
 * which also hands it to the header. Horizontal scrolling only shifts the header. Selection
 * changes repaint just the rows that changed, and mouse right-clicks open a menu whose commands go
 * to AppState.
 */
#include "pane_views/FileListView.h"

#include "app/AppState.h"
#include "app/InterfaceScale.h"
#include "app/ShortcutText.h"
#include "pane_model/PaneModel.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/FileIcon.h"
#include "pane_views/FileListHeader.h"
#include "pane_views/FileListStyle.h"
#include "pane_views/ItemClickSelection.h"
#include "pane_views/PaneItemModel.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>

#include <cmath>

namespace {

// This is the design point size of row text before scaling.
constexpr double rowFontSize = 11.5;

QString helpText(const QString &text, const QString &shortcut = QString())
{
    return controlTooltipText(text, shortcut);
}

// Tooltips take rich text when it looks like it; file names must stay plain.
QString tooltipHtml(const QString &text)
{
    return controlTooltipRichText(text);
}

// Paints a row from the entry itself: no QVariant round trips, no per-row
// objects; the icon pixmap and the texts are made for painted rows only.
class FileListDelegate final : public QAbstractItemDelegate
{
public:
    explicit FileListDelegate(FileListView &view) : QAbstractItemDelegate(&view), m_view(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const PaneItemModel &model = m_view.itemModel();
        // An index past the model's rows paints nothing.
        if (index.row() >= model.rowCount())
            return;
        const FileItem &item = model.item(index.row());
        const ListColumnLayout &layout = m_view.columnLayout();
        const QWidget *widget = m_view.viewport();
        const QRectF row = option.rect;
        const double x = row.left();
        // The delegate looks up the pane's selection by URL, not the view's own selection model.
        const bool selected = m_view.pane().selection().contains(item.url);
        const bool active = m_view.isActivePane();
        // The active pane fills selected rows with the accent. The other pane uses the muted
        // selection colour.
        if (selected)
            painter->fillRect(row,
                              active ? FileListStyle::accent(widget) : FileListStyle::unemphasizedSelection(widget));
        const QColor primary = selected && active ? QColor(Qt::white) : FileListStyle::primaryText(widget);
        QColor detail = FileListStyle::secondaryText(widget);
        if (selected && active) {
            detail = QColor(Qt::white);
            // Details on a selected row in the active pane are white at 82 % opacity, so they stay
            // a step below the name.
            detail.setAlphaF(0.82f);
        }

        const double iconEdge = layout.iconSize();
        // The icon is centred vertically in the row, at the layout's icon edge and the viewport's
        // pixel ratio.
        const QRectF iconRect(x + layout.iconLeft(), row.top() + (row.height() - iconEdge) / 2, iconEdge, iconEdge);
        FileIcon::paint(*painter, iconRect,
                        FileIcon::iconPixmap(item.name, item.isDirectory, iconEdge, widget->devicePixelRatioF()),
                        false);

        const QFontMetricsF &metrics = m_view.rowMetrics();
        painter->setFont(m_view.rowFont());
        painter->setPen(primary);
        // The parent entry is drawn as "..", whatever its name.
        const QString name = item.isParentEntry ? QStringLiteral("..") : item.name;
        const QRectF nameRect(x + layout.nameLeft(), row.top(), layout.nameWidth(), row.height());
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          metrics.elidedText(name, Qt::ElideRight, nameRect.width(), Qt::TextSingleLine));

        painter->setPen(detail);
        for (const ListColumnLayout::Column &column : layout.columns()) {
            const QString text = m_view.cellText(column.column, item);
            // Empty cells are skipped before any text is elided or drawn.
            if (text.isEmpty())
                continue;
            const QRectF cell(x + column.left, row.top(), column.width, row.height());
            // Trailing columns, such as dates and size, are right-aligned.
            const Qt::Alignment align = (column.trailing ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
            painter->drawText(cell, align | Qt::TextSingleLine,
                              metrics.elidedText(text, Qt::ElideRight, cell.width(), Qt::TextSingleLine));
        }
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        const ListColumnLayout &layout = m_view.columnLayout();
        // Uniform item sizes make this one hint every row's size. Its width is the layout's least
        // content width, which gives a horizontal scroll when the viewport is narrower.
        return {int(std::ceil(layout.minimumContentWidth())), std::max(1, int(std::lround(layout.rowHeight())))};
    }

private:
    FileListView &m_view;
};

} // namespace

FileListView::FileListView(AppState &state, PaneModel &pane, PaneSide side, InterfaceScale &scale, QWidget *parent)
    : PaneItemView(state, pane, side, scale, parent)
{
    // The pane's selection is drawn by the delegate.
    turnOffItemViewBehaviour();
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    // The delegate is parented to the view, and the view's lifetime bounds its reference to the
    // view.
    setItemDelegate(new FileListDelegate(*this));
    setModel(m_model);

    m_header = new FileListHeader(pane, this);

    connect(m_model, &PaneItemModel::repaintNeeded, this, &FileListView::repaintSelection);
    // After a reset the rows are new, so the selection is simply recorded as painted rather than
    // diffed.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_paintedSelection = m_pane.selection(); });
    connect(&pane, &PaneModel::cursorURLChanged, this, [this] { scrollToCursor(QAbstractItemView::EnsureVisible); });
    connect(&pane, &PaneModel::visibleListColumnsChanged, this, &FileListView::relayoutColumns);
    connect(&pane, &PaneModel::listColumnWidthsChanged, this, &FileListView::relayoutColumns);
    connect(&scale, &InterfaceScale::valueChanged, this, &FileListView::applyScale);
    m_paintedSelection = pane.selection();
    // Runs once the header exists, since placeHeader and relayoutColumns return early without it.
    applyScale();
}

FileListView::~FileListView() = default;

void FileListView::applyScale()
{
    placeHeader();
    relayoutColumns();
}

void FileListView::placeHeader()
{
    if (!m_header)
        return; // during construction
    // The header is one base row tall at the current scale, and the viewport margin reserves that
    // strip above the rows.
    const int headerHeight = std::max(1, int(std::lround(ListColumnLayout::baseRowHeight * scale())));
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect vp = viewport()->geometry();
    m_header->setGeometry(vp.left(), vp.top() - headerHeight, vp.width(), headerHeight);
}

void FileListView::relayoutColumns()
{
    if (!m_header)
        return;
    // The layout depends on the viewport's width, so this runs again on every resize and scale
    // change.
    m_layout = ListColumnLayout(m_pane.visibleListColumns(), m_pane.listColumnWidths(), scale(), viewport()->width());
    m_rowFont = FileListStyle::font(viewport(), rowFontSize, scale());
    m_rowMetrics = QFontMetricsF(m_rowFont);
    m_header->setColumnLayout(m_layout, horizontalScrollBar()->value());
    // The row size (height, least width) depends on the layout.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void FileListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    placeHeader();
    relayoutColumns();
}

void FileListView::updateGeometries()
{
    QListView::updateGeometries();
    if (!m_header)
        return;
    placeHeader();
    // The viewport's width can change with the vertical scroll bar.
    if (std::abs(m_layout.contentWidth() - std::max<double>(viewport()->width(), m_layout.minimumContentWidth()))
        > 0.5) {
        m_layout
            = ListColumnLayout(m_pane.visibleListColumns(), m_pane.listColumnWidths(), scale(), viewport()->width());
        viewport()->update();
    }
    // The header is placed on every geometry update, since the scroll range and offset may have
    // moved.
    m_header->setColumnLayout(m_layout, horizontalScrollBar()->value());
}

void FileListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // Vertical scrolling leaves the header alone. Horizontal scrolling moves its titles by the new
    // offset.
    if (dx != 0 && m_header)
        m_header->setColumnLayout(m_layout, horizontalScrollBar()->value());
}

void FileListView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    // The row font and header are built from the palette and font, so changes to either rebuild
    // them.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        relayoutColumns();
}

QString FileListView::cellText(FileListColumn column, const FileItem &item) const
{
    switch (column) {
    case FileListColumn::modified:
        // Dates are formatted through m_dates, while the size text comes from the pane.
        return m_dates.text(item.modifiedAt);
    case FileListColumn::created:
        return m_dates.text(item.createdAt);
    case FileListColumn::lastOpened:
        return m_dates.text(item.lastOpenedAt);
    case FileListColumn::added:
        return m_dates.text(item.addedAt);
    case FileListColumn::size:
        return m_pane.folderSizeText(item);
    case FileListColumn::tags:
        // Tags are joined with a comma and a space, for example "Red, Work".
        return item.tags.join(QStringLiteral(", "));
    case FileListColumn::kind:
        return item.kind;
    case FileListColumn::version:
        return item.version;
    case FileListColumn::comments:
        return item.comments;
    case FileListColumn::sharedBy:
        return item.sharedBy;
    case FileListColumn::iCloudStatus:
        return item.iCloudStatus;
    }
    return QString();
}

// A selection change repaints the rows that changed, not the whole list: a
// cursor key repaints two rows. A large change repaints what is visible.
void FileListView::repaintSelection()
{
    // For example, a cursor key moving the selection from A to B diffs {A} against {B} and
    // repaints just those two rows.
    const QSet<QString> &now = m_pane.selection();
    // The new selection is recorded as painted before the diff, so the next call compares against
    // it.
    const QSet<QString> before = std::exchange(m_paintedSelection, now);
    constexpr qsizetype rowsWorthTracking = 64;
    // When the two sets together hold more than 64 paths, the whole viewport is repainted instead
    // of row by row.
    if (before.size() + now.size() > rowsWorthTracking) {
        viewport()->update();
        return;
    }
    auto repaintRow = [this](const QString &path) {
        // A path no longer in the list gives -1 and is skipped.
        const int row = m_model->rowOf(path);
        if (row >= 0)
            viewport()->update(visualRect(m_model->index(row)));
    };
    for (const QString &path : before) {
        if (!now.contains(path))
            repaintRow(path);
    }
    for (const QString &path : now) {
        if (!before.contains(path))
            repaintRow(path);
    }
}

// ---------------------------------------------------------------------------
// Context menu

void FileListView::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() != QContextMenuEvent::Mouse)
        return; // keys are the keyboard monitor's
    // Viewport coordinates: the scroll area hands on the viewport's event.
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    const FileItem item = m_model->item(index.row());
    QMenu *menu = contextMenu(item, this);
    // The menu is non-modal and deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

QMenu *FileListView::contextMenu(const FileItem &item, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    // The actions run only while the list still exists. The state and pane pointers are captured
    // by value for use after this function returns.
    QPointer<FileListView> self(this);
    const PaneSide side = m_side;
    AppState *state = &m_state;
    PaneModel *pane = &m_pane;
    // The commands reach the state and the pane while the list lives.
    auto add = [&](const QString &title, const QString &help, const QString &shortcut, std::function<void()> action) {
        QAction *entry = menu->addAction(title);
        entry->setToolTip(tooltipHtml(helpText(help, shortcut)));
        entry->setStatusTip(helpText(help, shortcut));
        QObject::connect(entry, &QAction::triggered, menu, [self, action = std::move(action)] {
            if (self)
                action();
        });
    };
    // The pane's selection is set from the clicked item through ItemClickSelection before each
    // selection command runs.
    auto selectFirst = [state, pane, side, item] { ItemClickSelection::select(*state, *pane, side, item, false); };

    // The parent entry offers only opening the parent folder.
    if (item.isParentEntry) {
        add(QStringLiteral("Open Parent Folder"), QStringLiteral("Open the parent folder"),
            ShortcutText::text(ShortcutCommand::openParentFolder),
            [state, item, side] { state->activate(item, side); });
        return menu;
    }
    const QString name = item.name;
    add(QStringLiteral("Open"), QStringLiteral("Open ") + name, ShortcutText::text(ShortcutCommand::openItem),
        [state, item, side] { state->activate(item, side); });
    add(QStringLiteral("Quick Look"), QStringLiteral("Preview ") + name,
        ShortcutText::text(ShortcutCommand::quickLookItem), [state, item, side] {
            // The item's side is made active before the preview URL is set.
            state->setActiveSide(side);
            state->setQuickLookURL(item.url);
        });
    menu->addSeparator();
    add(QStringLiteral("Copy to Other Pane"), QStringLiteral("Copy ") + name + QStringLiteral(" to the other pane"),
        ShortcutText::keyText(ShortcutCommand::copyToOtherPane), [state, selectFirst] {
            selectFirst();
            state->copySelectionToOtherPane();
        });
    add(QStringLiteral("Move to Other Pane"), QStringLiteral("Move ") + name + QStringLiteral(" to the other pane"),
        ShortcutText::keyText(ShortcutCommand::moveToOtherPane), [state, selectFirst] {
            selectFirst();
            state->moveSelectionToOtherPane();
        });
    add(QStringLiteral("Rename..."), QStringLiteral("Rename ") + name, ShortcutText::keyText(ShortcutCommand::rename),
        [state, selectFirst] {
            selectFirst();
            state->requestRename();
        });
    menu->addSeparator();
    add(QStringLiteral("Move to Trash"), QStringLiteral("Move ") + name + QStringLiteral(" to the Trash"),
        ShortcutText::keyText(ShortcutCommand::moveToTrash), [state, selectFirst] {
            selectFirst();
            state->requestTrash();
        });
    return menu;
}

// ---------------------------------------------------------------------------
// Focus and scrolling

void FileListView::appeared()
{
    // Both steps are queued on the event loop, so they run after this call returns. Focus is taken
    // only when this pane is the active one.
    QTimer::singleShot(0, this, [this] {
        if (isActivePane())
            setFocus(Qt::OtherFocusReason);
    });
    QTimer::singleShot(0, this, [this] { scrollToCursor(QAbstractItemView::PositionAtCenter); });
}
