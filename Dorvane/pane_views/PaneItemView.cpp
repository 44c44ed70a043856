/*
 * Implements the behaviour that a pane's list and grid share, for the two Qt view classes they
 * extend. Each view reads rows from the pane's one PaneItemModel and sends presses and moves
 * through ItemClickSelection, together with the FileDragSource on its viewport. The drag source is
 * given a callback that returns the pane's selection, a reload after a move, and a notice when it
 * refuses. Key events and keyboard search are swallowed, so Qt's own navigation never runs, and
 * tooltips are built per entry from the model's snapshot.
 */
#include "pane_views/PaneItemView.h"

#include "app/AppState.h"
#include "app/InterfaceScale.h"
#include "app/ShortcutText.h"
#include "pane_model/PaneModel.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/ItemClickSelection.h"
#include "pane_views/PaneItemModel.h"
#include "platform/DesktopFileManager.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>
#include <optional>

// m_model comes from PaneItemModel::of, so the list and grid of one pane share one model; m_drag
// is built on the viewport, which exists once View's constructor has run.
template <class View>
PaneItemView<View>::PaneItemView(AppState &state, PaneModel &pane, PaneSide side, InterfaceScale &scale,
                                 QWidget *parent)
    : View(parent)
    , m_state(state)
    , m_pane(pane)
    , m_side(side)
    , m_scale(&scale)
    , m_model(&PaneItemModel::of(pane))
    , m_drag(this->viewport())
{
    m_drag.setSelectedItems([this] { return m_pane.selectedItems(); });
    m_drag.setOnDragEnded([this](Qt::DropAction action) {
        // The target has moved the files: show what is left. Nothing is ever
        // deleted from this side.
        if (action & Qt::MoveAction)
            m_pane.reload();
    });
    // Refused names reach the user as an AppState notice rather than through the view.
    m_drag.setOnRefused([this](const QStringList &names) {
        m_state.setNotice(AppNotice::make(FileDragSource::refusalTitle(), FileDragSource::refusalMessage(names)));
    });
    // The selection's colour follows the active side. Focusing the new active
    // pane is the window's (it knows whether the focus is already inside it).
    QObject::connect(&state, &AppState::activeSideChanged, this, [this] { this->viewport()->update(); });
}

template <class View>
void PaneItemView<View>::turnOffItemViewBehaviour()
{
    this->setSelectionMode(QAbstractItemView::NoSelection);
    this->setEditTriggers(QAbstractItemView::NoEditTriggers);
    this->setDragEnabled(false);
    this->setDragDropMode(QAbstractItemView::NoDragDrop);
    this->setAcceptDrops(false);
    this->viewport()->setAcceptDrops(false);
    this->setDropIndicatorShown(false);
    this->setAutoScroll(false);
    this->setTabKeyNavigation(false);
    this->setFrameShape(QFrame::NoFrame);
    this->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    this->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    this->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    this->setFocusPolicy(Qt::StrongFocus);
}

template <class View>
double PaneItemView<View>::scale() const
{
    // A destroyed or absent scale gives 1.0, and values below 0.1 are raised to 0.1, so 0.05
    // becomes 0.1 and zero or negative scales never reach the metrics.
    return m_scale ? std::max(m_scale->value(), 0.1) : 1.0;
}

template <class View>
bool PaneItemView<View>::isActivePane() const
{
    return m_state.activeSide() == m_side;
}

template <class View>
QString PaneItemView<View>::rowTooltip(const FileItem &item)
{
    // The parent entry's tooltip carries the shortcut for opening the parent folder; any other
    // entry's tooltip names the entry and the desktop file manager.
    if (item.isParentEntry)
        return controlTooltipText(QStringLiteral("Double-click to open the parent folder"),
                                  ShortcutText::text(ShortcutCommand::openParentFolder));
    return QStringLiteral("Double-click to open ") + item.name + QStringLiteral(", or drag it to ")
        + DesktopFileManager::displayName() + QStringLiteral(" or another app");
}

template <class View>
void PaneItemView<View>::scrollToCursor(QAbstractItemView::ScrollHint hint)
{
    const std::optional<QString> &cursor = m_pane.cursorURL();
    if (!cursor)
        return;
    // rowOf applies any pending reset first, so the row matches the rows the view scrolls over; a
    // path absent from the snapshot gives -1 and no scroll.
    const int row = m_model->rowOf(*cursor);
    if (row >= 0)
        this->scrollTo(m_model->index(row), hint);
}

template <class View>
bool PaneItemView<View>::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = this->indexAt(help->pos());
        if (!index.isValid()) {
            QToolTip::hideText();
            // Returning true after ignore keeps the base view from showing a tooltip of its own
            // for empty space.
            event->ignore();
            return true;
        }
        // Tooltips take rich text when it looks like it; file names must stay plain.
        QToolTip::showText(help->globalPos(), controlTooltipRichText(rowTooltip(m_model->item(index.row()))),
                           this->viewport(), this->visualRect(index));
        // Handled here, so the base viewportEvent never sees the ToolTip event.
        return true;
    }
    return View::viewportEvent(event);
}

template <class View>
void PaneItemView<View>::pressEntry(QMouseEvent *event)
{
    const QModelIndex index = this->indexAt(event->position().toPoint());
    // By value: activation replaces the rows.
    const std::optional<FileItem> item
        = index.isValid() ? std::make_optional(m_model->item(index.row())) : std::nullopt;
    // A press on empty space passes a null item; the view takes the focus only when mousePress
    // returns true.
    if (ItemClickSelection::mousePress(m_state, m_pane, m_side, item ? &*item : nullptr, event, m_drag))
        this->setFocus(Qt::MouseFocusReason);
}

template <class View>
void PaneItemView<View>::mousePressEvent(QMouseEvent *event)
{
    // The base handler is never called, so Qt's own press handling (selection, editing, drag
    // start) does not run.
    pressEntry(event);
}

template <class View>
void PaneItemView<View>::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double press takes the same path as a press, with the event passed on unchanged.
    pressEntry(event);
}

template <class View>
void PaneItemView<View>::mouseMoveEvent(QMouseEvent *event)
{
    // Moves and releases only feed ItemClickSelection and the drag; the base handlers are skipped.
    ItemClickSelection::mouseMove(event, m_drag);
}

template <class View>
void PaneItemView<View>::mouseReleaseEvent(QMouseEvent *event)
{
    ItemClickSelection::mouseRelease(event, m_drag);
}

template <class View>
void PaneItemView<View>::keyPressEvent(QKeyEvent *event)
{
    // Keys move the pane's cursor through the keyboard monitor; the view's
    // own keys (Ctrl+A, Ctrl+C, type-ahead, arrows) stay off.
    event->ignore();
}

// Left empty, so Qt's type-ahead search never moves anything.
template <class View>
void PaneItemView<View>::keyboardSearch(const QString &)
{
}

// These explicit instantiations match the extern declarations in the header; a new View type needs
// its own line here.
template class PaneItemView<QListView>;
template class PaneItemView<QAbstractItemView>;
