/*
 * Builds the main window's content as a vertical layout of four fixed slots (top bar, divider, the
 * splitter holding both panes, bottom bar), with a progress overlay kept above them outside the
 * layout. A change of the chosen interface scale, of either pane's visible list columns or column
 * widths, or of this view's size runs updateMetrics. That method derives the minimum size, the
 * effective scale and each pane's minimum width from the panes' unscaled minimum list widths. Bars
 * are swapped in by slot index, so the slot order must stay as built. A non-spontaneous show runs
 * the start-up task, which installs a keyboard monitor; a non-spontaneous hide uninstalls it.
 */
#include "window/ContentView.h"

#include "app/AppState.h"
#include "app/ApplicationOpenCoordinator.h"
#include "app/InterfaceScale.h"
#include "app/KeyboardEventMonitor.h"
#include "app/OperationCenter.h"
#include "app/QuillonApplicationDelegate.h"
#include "pane_model/PaneModel.h"
#include "pane_views/Divider.h"
#include "pane_views/PaneView.h"
#include "window/OperationProgressOverlay.h"

#include <QApplication>
#include <QPointer>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Installs the keyboard monitor on construction; `installed` is cleared by the hide once it has
// uninstalled the monitor, so a later hide leaves it alone.
struct ContentView::Monitor {
    explicit Monitor(AppState *state) : monitor(state) { monitor.install(); }
    void uninstall() { monitor.uninstall(); }
    KeyboardEventMonitor monitor;
    bool installed = true;
};

ContentView::ContentView(AppState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_scale(new InterfaceScale(this))
{
    setObjectName(QStringLiteral("contentView"));
    // The scale starts at the chosen scale; updateMetrics below may lower it at once to fit the
    // current size.
    m_scale->setValue(m_state.interfaceScale());
    InterfaceScale::install(this, m_scale);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    // The bars start as hidden placeholders, so setBar always has an old widget to remove and the
    // slots at indexes 0 and 3 already exist.
    m_topBar = new QWidget(this);
    m_topBar->hide();
    m_layout->addWidget(m_topBar); // 0
    m_topDivider = new Divider(this);
    m_topDivider->hide();
    m_layout->addWidget(m_topDivider); // 1

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setHandleWidth(1);
    m_splitter->setChildrenCollapsible(false);
    m_left = new PaneView(m_state, *m_state.leftPane(), PaneSide::left, *m_scale, m_splitter);
    m_right = new PaneView(m_state, *m_state.rightPane(), PaneSide::right, *m_scale, m_splitter);
    m_splitter->addWidget(m_left);
    m_splitter->addWidget(m_right);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 1);
    // The panes are equals. QSplitter weighs each side by the size it last
    // set, and until it has set one by the widget's size hint, which grows
    // with a pane's tabs; equal weights from the start split the width in
    // halves at every size until the user drags the divider.
    m_splitter->setSizes({1, 1});
    m_layout->addWidget(m_splitter, 1); // 2

    m_bottomBar = new QWidget(this);
    m_bottomBar->hide();
    m_layout->addWidget(m_bottomBar); // 3

    m_progress = new OperationProgressOverlay(*m_state.operationCenter(), *m_scale, this);
    // The overlay is not in the layout, so it must be raised above its siblings; updateMetrics
    // gives it its geometry.
    m_progress->raise();

    connect(&m_state, &AppState::interfaceScaleChanged, this, &ContentView::updateMetrics);
    for (PaneModel *pane : {m_state.leftPane(), m_state.rightPane()}) {
        connect(pane, &PaneModel::visibleListColumnsChanged, this, &ContentView::updateMetrics);
        connect(pane, &PaneModel::listColumnWidthsChanged, this, &ContentView::updateMetrics);
    }
    connect(&m_state, &AppState::activeSideChanged, this, &ContentView::activeSideChanged);
    // Recording the side now means a later activeSideChanged moves focus only when the side really
    // differs.
    m_lastActiveSide = m_state.activeSide();
    updateMetrics();
}

ContentView::~ContentView()
{
    if (m_monitor)
        m_monitor->uninstall();
}

// Example: lists of 300 and 280 give ceil(581) = 581, raised to 640; lists of 400 and 350 give
// 751.
int ContentView::minimumContentWidth(double leftList, double rightList)
{
    return std::max(smallestWidth, int(std::ceil(leftList + rightList + 1)));
}

// Example: chosen 1.5, content 900×600, lists 300 and 280: m = 640, 900 / 640 = 1.406 lowers s,
// then 600 / 430 = 1.395 lowers it again, so 1.395 is returned.
double ContentView::effectiveScale(double chosen, const QSizeF &content, double leftList, double rightList)
{
    const double m = std::max(double(smallestWidth), leftList + rightList + 1);
    double s = chosen;
    if (content.width() > 0 && content.width() / m < s)
        s = content.width() / m;
    if (content.height() > 0 && content.height() / smallestHeight < s)
        s = content.height() / smallestHeight;
    return std::max(s, 0.1);
}

void ContentView::updateMetrics()
{
    const double left = m_state.leftPane()->minimumListWidth();
    const double right = m_state.rightPane()->minimumListWidth();
    setMinimumSize(minimumContentWidth(left, right), smallestHeight);
    // The current size, not the minimum, bounds the scale, so a window smaller than the chosen
    // scale times the minimum shrinks every view instead of clipping it.
    const double s = effectiveScale(m_state.interfaceScale(), QSizeF(size()), left, right);
    m_scale->setValue(s);
    // Both fit side by side: s <= width / (left + right + 1).
    m_left->setMinimumWidth(int(std::floor(s * left)));
    m_right->setMinimumWidth(int(std::floor(s * right)));
    m_progress->setGeometry(m_progress->placement(size()));
}

// Inserting the new bar at `index` pushes the old one down one place, and removing the old one
// puts every slot back at its index. For example, with 3 the layout briefly holds top, divider,
// splitter, new, old. The old bar is deleted on the event loop, not at once.
void ContentView::setBar(QWidget *&slot, QWidget *bar, int index)
{
    QWidget *old = slot;
    bar->setParent(this);
    m_layout->insertWidget(index, bar);
    m_layout->removeWidget(old);
    old->hide();
    old->deleteLater();
    slot = bar;
    bar->show();
    // A newly parented widget stacks above its siblings, so the overlay is raised again.
    m_progress->raise();
}

void ContentView::setTopBar(QWidget *bar)
{
    setBar(m_topBar, bar, 0);
    // The divider under the top bar appears only once a real top bar is set; the bottom bar has
    // none.
    m_topDivider->show();
}

void ContentView::setBottomBar(QWidget *bar)
{
    setBar(m_bottomBar, bar, 3);
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMetrics();
}

void ContentView::activeSideChanged()
{
    const PaneSide side = m_state.activeSide();
    // The signal can arrive without a change of side; returning then leaves the focus where it is.
    if (side == m_lastActiveSide)
        return;
    m_lastActiveSide = side;
    // A press that made the side active may have put the focus into that
    // pane's terminal or a field already; keep it there.
    if (!pane(side)->containsFocus())
        pane(side)->focusContent();
}

void ContentView::focusActivePane()
{
    pane(m_state.activeSide())->focusContent();
}

void ContentView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Focus given to the content view itself is passed on to the active pane's content.
    focusActivePane();
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // only shows made by Qt itself run the start-up task.
    if (!event->spontaneous())
        runStartupTask();
}

void ContentView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && m_monitor && m_monitor->installed) {
        m_monitor->uninstall();
        m_monitor->installed = false;
    }
}

void ContentView::runStartupTask()
{
    QPointer<QWidget> window(this->window());
    // The handler holds the window through a QPointer, so once the window is gone it does nothing.
    ApplicationOpenCoordinator::shared().reopenWindowHandler = [window] {
        if (window)
            QuillonApplicationDelegate::bringToFront(window);
    };
    m_state.leftPane()->reload();
    m_state.rightPane()->reload();
    QPointer<ContentView> self(this);
    // The rest waits one turn of the event loop, after the show has finished; the QPointer guard
    // skips it when this view was deleted in between.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_state.presentOnboardingIfNeeded();
        // Focus is moved only when some window of the application is active or this window is
        // visible.
        if (QApplication::activeWindow() || self->window()->isVisible())
            self->focusActivePane();
        // Replacing the monitor releases the one of an earlier appearance,
        // which the hide already uninstalled.
        self->m_monitor.reset();
        self->m_monitor = std::make_unique<Monitor>(&self->m_state);
    });
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_ContentView.cpp"
