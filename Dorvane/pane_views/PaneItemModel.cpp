/*
 * Serves a pane's displayed rows to Qt views from a snapshot taken at construction and replaced
 * only in applyReset. displayItemsChanged sets m_resetPending and queues one flush, so several
 * changes in one event-loop turn cost one reset, and rowOf or flush apply a pending reset at once.
 * Selection changes only forward repaintNeeded, and folder-size changes emit dataChanged over all
 * rows unless a reset is pending.
 */
#include "pane_views/PaneItemModel.h"

#include "pane_model/PaneModel.h"

#include <QMetaObject>

#include <limits>

PaneItemModel::PaneItemModel(PaneModel &pane, QObject *parent)
    : QAbstractListModel(parent)
    , m_pane(&pane)
    , m_rows(pane.displayItems())
{
    connect(&pane, &PaneModel::displayItemsChanged, this, &PaneItemModel::scheduleReset);
    connect(&pane, &PaneModel::selectionChanged, this, &PaneItemModel::repaintNeeded);
    connect(&pane, &PaneModel::folderSizesChanged, this, [this] {
        // While a reset is pending it repaints everything anyway.
        if (m_resetPending || m_rows.isEmpty())
            return;
        // With 3 rows this is dataChanged(index(0), index(2)); the empty check above keeps
        // index(-1) from being formed.
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {Qt::DisplayRole});
    });
}

PaneItemModel::~PaneItemModel()
{
    // The snapshot is swapped for an empty one, so the old rows go to releaseInBackground and are
    // not destroyed with the model.
    PaneModel::releaseInBackground(std::exchange(m_rows, PaneDisplayRows()));
}

PaneItemModel &PaneItemModel::of(PaneModel &pane)
{
    // Only direct children are searched, and a new model is parented to the pane, which then owns
    // and deletes it.
    if (auto *existing = pane.findChild<PaneItemModel *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new PaneItemModel(pane, &pane);
}

int PaneItemModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // A view holds rows as int; a listing beyond that is shown up to it.
    return int(std::min<qsizetype>(m_rows.size(), std::numeric_limits<int>::max()));
}

QVariant PaneItemModel::data(const QModelIndex &index, int role) const
{
    // Values come from the snapshot, not from the pane, so rows stay stable until the next reset.
    // Only the four known roles count as a row read.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        ++m_rowReads;
        return m_rows.at(index.row()).name;
    case PathRole:
        ++m_rowReads;
        return m_rows.at(index.row()).url;
    case IsDirectoryRole:
        ++m_rowReads;
        return m_rows.at(index.row()).isDirectory;
    case IsParentEntryRole:
        ++m_rowReads;
        return m_rows.at(index.row()).isParentEntry;
    default:
        return {};
    }
}

Qt::ItemFlags PaneItemModel::flags(const QModelIndex &index) const
{
    // Neither selectable nor editable nor draggable in Qt's sense: the views
    // draw the pane's own selection and run their own drags.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

const FileItem &PaneItemModel::item(int row) const
{
    ++m_rowReads;
    return m_rows.at(row);
}

int PaneItemModel::rowOf(const QString &path)
{
    // Flushing first puts any pending row change into m_rows before displayRow is asked.
    flush();
    // m_pane is a QPointer, so it is null once the pane has been destroyed.
    if (!m_pane)
        return -1;
    const qsizetype row = m_pane->displayRow(path);
    // A row that displayRow reports beyond the snapshot's size gives -1.
    return row >= 0 && row < m_rows.size() ? int(row) : -1;
}

void PaneItemModel::flush()
{
    if (m_resetPending)
        applyReset();
}

void PaneItemModel::scheduleReset()
{
    if (m_resetPending)
        return;
    m_resetPending = true;
    // If rowOf or flush applies the reset before this queued call runs, the call finds nothing
    // pending and does nothing.
    QMetaObject::invokeMethod(this, &PaneItemModel::flush, Qt::QueuedConnection);
}

void PaneItemModel::applyReset()
{
    // The flag is cleared before the pane check, so a later displayItemsChanged can schedule
    // again.
    m_resetPending = false;
    if (!m_pane)
        return;
    beginResetModel();
    // The rows are swapped between begin and end, so views see only the new rows after
    // endResetModel.
    PaneModel::releaseInBackground(std::exchange(m_rows, m_pane->displayItems()));
    endResetModel();
    // Emitted after endResetModel, so listeners already see the new row set.
    Q_EMIT rowsReplaced();
}
