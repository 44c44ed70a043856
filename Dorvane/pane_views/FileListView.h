#pragma once

#include "pane_model/FileItem.h"
#include "pane_model/PaneSide.h"
#include "pane_views/DateText.h"
#include "pane_views/ListColumnLayout.h"
#include "pane_views/PaneItemView.h"

#include <QFontMetricsF>
#include <QSet>

#include <optional>

class FileListHeader;
class QMenu;

// The list mode of a pane: a header with the sort buttons, the column grips
// and the columns menu over one row per displayed entry (icon, name, the
// visible detail columns). It draws the pane's own selection (accent in the
// active pane, grey in the other), turns presses into cursor and selection
// changes, opens entries on a double click, drags entries out, offers a
// context menu per row and keeps the cursor row in view.
//
// One QListView with uniform rows over the pane's shared PaneItemModel: no
// widget per row; icons, texts and tooltips are made only for painted rows.
// Qt's own item-view behaviour is off: no selection model use, no editing, no
// keyboard search or Ctrl+C, no drag or drop of its own (drops go to the pane
// around it), no activation signals. Keys are the keyboard monitor's. What it
// shares with the grid is PaneItemView's.
class FileListView : public PaneItemView<QListView>
{
    Q_OBJECT
public:
    FileListView(AppState &state, PaneModel &pane, PaneSide side, InterfaceScale &scale, QWidget *parent = nullptr);
    ~FileListView() override;

    // The page became current: on the next turn of the event loop, focus the
    // list when its pane is active and centre the cursor row.
    void appeared();

    FileListHeader *header() const { return m_header; }
    const ListColumnLayout &columnLayout() const { return m_layout; }
    // The row font and its metrics at the current scale (made once per change).
    const QFont &rowFont() const { return m_rowFont; }
    const QFontMetricsF &rowMetrics() const { return m_rowMetrics; }

    // The text of a detail cell of an entry.
    QString cellText(FileListColumn column, const FileItem &item) const;
    // The context menu of a row; the caller owns it. The entry is held by value.
    QMenu *contextMenu(const FileItem &item, QWidget *parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void changeEvent(QEvent *event) override;

private:
    void relayoutColumns();
    void applyScale();
    void placeHeader();
    void repaintSelection();

    FileListHeader *m_header = nullptr;
    ListColumnLayout m_layout;
    DateText m_dates;
    QSet<QString> m_paintedSelection;
    QFont m_rowFont;
    QFontMetricsF m_rowMetrics{QFont()};
};
