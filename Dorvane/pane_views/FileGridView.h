#pragma once

#include "pane_model/FileItem.h"
#include "pane_model/PaneSide.h"
#include "pane_views/GridMetrics.h"
#include "pane_views/PaneItemView.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>

#include <optional>

class ThumbnailStore;

// The icon mode of a pane: one cell per displayed entry, a large icon (a
// thumbnail for files) with the name below it in at most two lines. It draws
// the pane's selection (accent in the active pane, grey in the other), turns
// presses into cursor and selection changes, opens entries on a double click,
// drags entries out, keeps the cursor cell in view, and tells the pane how
// many columns it shows, so that Up and Down move by one row of icons.
//
// A QAbstractItemView over the pane's shared PaneItemModel with its geometry
// by arithmetic (GridMetrics): no widget per cell, nothing of Qt's icon mode
// (no free movement, no drag or drop of its own, no selection model use, no
// editing, no keyboard search); drops go to the pane around it, keys to the
// keyboard monitor, and it has no context menu. Cells, names and icons are
// made only for painted cells.
//
// Thumbnails come from ThumbnailStore, asked for only for the cells on
// screen (their set replaces the grid's previous one, so cells scrolled away
// leave the queue). The grid keeps the pictures it shows, scaled to the icon
// and rounded once, so a repaint draws them as they are and a change of icon
// size shows the previous picture until the new one is ready.
//
// The column count is the one painted: it comes from the viewport's width,
// and it is written to the pane whenever the grid appears and, while it is
// shown, whenever that width, the icon size or the interface scale changes.
// What it shares with the list is PaneItemView's.
class FileGridView : public PaneItemView<QAbstractItemView>
{
    Q_OBJECT
public:
    FileGridView(AppState &state, PaneModel &pane, PaneSide side, InterfaceScale &scale, QWidget *parent = nullptr);
    ~FileGridView() override;

    // The page became current: write the column count, centre the cursor cell
    // and, on the next turn of the event loop, focus the grid when its pane is active.
    void appeared();

    const GridMetrics &metrics() const { return m_metrics; }
    // The pixel edge of the thumbnails asked for at the current icon size and scale.
    int thumbnailEdge() const;
    void setThumbnailStore(ThumbnailStore &store);

    // Two lines at most of a name in `width`, broken at word boundaries or
    // anywhere in a long word; a name that does not fit ends in an ellipsis.
    static QStringList nameLines(const QString &name, const QFont &font, double width);

    // QAbstractItemView
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Shown {
        int edge = 0;
        qint64 modified = 0;
        qint64 size = 0;
        QPixmap pixmap; // scaled to the icon, corners rounded
    };
    struct Name {
        QString text; // what the lines were made from
        double width = 0;
        QStringList lines;
    };

    void relayout();
    void updateColumnCount();
    void onThumbnailReady(const QString &path, int edge);

    QFont nameFont() const;
    const QStringList &linesFor(const FileItem &item);
    // The picture for an entry's icon: its thumbnail (or the previous one while
    // a new size is read), else its type icon; rounded when thumbnails apply.
    QPixmap iconFor(const FileItem &item, const QRectF &iconRect);
    QPixmap rounded(const QPixmap &source, const QSizeF &size) const;
    void requestVisibleThumbnails();

    QPointer<ThumbnailStore> m_store;
    GridMetrics m_metrics;
    double m_lastWidth = -1;
    QHash<QString, Shown> m_shown;         // thumbnails on screen, by path
    QHash<qint64, QPixmap> m_roundedIcons; // type icons with rounded corners, by source pixmap
    // Name lines of painted cells, by path. A path is not one text: ".." has
    // its folder's path, so the lines are kept with the text they were made from.
    QHash<QString, Name> m_names;
};
