#pragma once

#include "pane_model/FileListColumn.h"
#include "pane_model/FileSort.h"
#include "pane_views/ListColumnLayout.h"

#include <QAbstractButton>
#include <QHash>
#include <QWidget>

#include <optional>

class PaneModel;
class QMenu;
class QToolButton;

// The header row of the file list: "Name", then one sort button per visible
// detail column with its resize grip over the column's leading edge, then the
// columns menu. It reads and writes the pane's sort order, visible columns and
// widths and keeps nothing else; its geometry is the list's ListColumnLayout,
// shifted by the list's sideways scroll. The columns menu does not scroll: it
// stays at the header's right edge, over the titles.
//
// The grip belongs to the column on its right: dragging it left widens that
// column, right narrows it (width = width at the start of the drag - dx / s);
// a double click restores the default width. The Name column has no grip.
class FileListHeader : public QWidget
{
    Q_OBJECT
public:
    FileListHeader(PaneModel &pane, QWidget *parent = nullptr);

    // Places the buttons for a layout and a sideways scroll offset.
    void setColumnLayout(const ListColumnLayout &layout, int offset);

    QAbstractButton *sortButton(FileSort key) const;
    QWidget *resizeHandle(FileListColumn column) const;
    QToolButton *columnsButton() const { return m_columnsButton; }
    QMenu *columnsMenu() const { return m_columnsMenu; }
    double scale() const { return m_layout.scale(); }

    // The button's action: the same key flips the direction, a new key starts ascending.
    static void sortBy(PaneModel &pane, FileSort key);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildColumnButtons();
    void syncMenu();

    PaneModel &m_pane;
    ListColumnLayout m_layout;
    int m_offset = 0;
    QAbstractButton *m_nameButton = nullptr;
    QHash<FileListColumn, QAbstractButton *> m_buttons;
    QHash<FileListColumn, QWidget *> m_handles;
    QWidget *m_menuBacking = nullptr;
    QToolButton *m_columnsButton = nullptr;
    QMenu *m_columnsMenu = nullptr;
};
