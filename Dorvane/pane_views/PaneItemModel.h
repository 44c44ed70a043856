#pragma once

#include "pane_model/PaneDisplayRows.h"

#include <QAbstractListModel>
#include <QPointer>

class PaneModel;

// The item model of one pane, shared by its list and its grid: one row per
// displayed entry of the pane, read in place from a snapshot of the pane's
// displayed rows (PaneDisplayRows shares the pane's listing: no copy of the
// rows, no second copy of the listing).
//
// Changes of the row set (displayItemsChanged: a listing, a sort, a filter, a
// change of folder) are applied as one model reset at most once per turn of the
// event loop, however many arrive in it, so a sort key and direction changed
// together, or a filter key that also moves the cursor, cost one reset. A
// reset keeps the views' scroll position; the views then scroll the cursor row
// into view, which moves nothing when it is already visible. Selection changes
// only repaint (repaintNeeded); folder-size changes repaint the Size texts
// (dataChanged over the rows).
//
// Row numbers always refer to the snapshot. A reaction that maps a path to a
// row while a reset is pending (the cursor moved right after a filter key)
// calls rowOf(), which applies the pending reset first.
class PaneItemModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1, // QString: the entry's path
        IsDirectoryRole,             // bool
        IsParentEntryRole,           // bool: the ".." entry
    };

    explicit PaneItemModel(PaneModel &pane, QObject *parent = nullptr);
    ~PaneItemModel() override;

    // The one item model of a pane that its list and grid share, made on first
    // use as a child of the pane (it goes with the pane).
    static PaneItemModel &of(PaneModel &pane);

    PaneModel &pane() const { return *m_pane; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The entry of a row of the snapshot, without a QVariant: what delegates
    // paint from. `row` must be in range.
    const FileItem &item(int row) const;
    const PaneDisplayRows &rows() const { return m_rows; }

    // The row of the entry with this path, or -1; applies a pending reset first.
    int rowOf(const QString &path);
    // Applies a pending reset now (nothing when none is pending).
    void flush();
    bool isResetPending() const { return m_resetPending; }

    // How many times rows were read (data() and item()) since the last clear;
    // the benchmark checks that a paint reads only the painted rows.
    quint64 rowReads() const { return m_rowReads; }
    void clearRowReads() { m_rowReads = 0; }

Q_SIGNALS:
    // Only the painting of rows changed (selection).
    void repaintNeeded();
    // A reset has replaced the rows (after modelReset).
    void rowsReplaced();

private:
    void scheduleReset();
    void applyReset();

    QPointer<PaneModel> m_pane;
    PaneDisplayRows m_rows;
    bool m_resetPending = false;
    mutable quint64 m_rowReads = 0;
};
