#include "pane_views/PaneView.h"

#include "app/AppState.h"
#include "app/InterfaceScale.h"
#include "app/PrivacyAccessService.h"
#include "pane_model/PaneModel.h"
#include "pane_model/PaneTab.h"
#include "pane_views/BusyIndicator.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/Divider.h"
#include "pane_views/EmptyStateWidget.h"
#include "pane_views/FileGridView.h"
#include "pane_views/FileListView.h"
#include "pane_views/FolderAccessText.h"
#include "pane_views/LocationBar.h"
#include "pane_views/PaneContentArea.h"
#include "pane_views/PaneFilterBar.h"
#include "pane_views/PaneStatusLine.h"
#include "pane_views/TabStrip.h"
#include "pane_views/TerminalArea.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace {

constexpr qreal tintOpacity = 0.035;
constexpr qreal outlineOpacity = 0.65;
constexpr qreal outlineRadius = 2;
constexpr qreal outlineWidth = 1;

// Slot indices in the pane's vertical layout.
enum Row { tabStripRow = 0, locationBarRow = 2, terminalRow = 7 };

} // namespace

// The active pane's outline: a rounded frame drawn over the pane's edges, over
// every child, taking no input. It is four strips along the edges, not one
// widget over the whole pane, and the content area keeps its pages clear of
// the side strips (PaneContentArea::setSideInset): Qt scrolls a list's pixels
// only while no widget lies over its viewport, and repaints all of it
// otherwise. Each strip draws its part of the one frame of the pane.
class PaneView::Outline
{
public:
    Outline(InterfaceScale &scale, QWidget *pane) : m_scale(scale), m_pane(pane)
    {
        for (Strip *&strip : m_strips)
            strip = new Strip(*this, pane);
    }

    void setVisible(bool visible)
    {
        for (Strip *strip : m_strips)
            strip->setVisible(visible);
    }
    bool isVisible() const { return m_strips[0]->isVisible(); }
    void raise()
    {
        for (Strip *strip : m_strips)
            strip->raise();
    }
    // The width of the side strips: the frame's stroke.
    int sideWidth() const { return int(std::ceil(ViewMetrics::lengthF(outlineWidth, m_scale.value()))); }
    // Places the strips along the pane's edges, wide enough for the frame's
    // stroke and, at the top and bottom, for its rounded corners.
    void layout()
    {
        const QRect pane = m_pane->rect();
        const double s = m_scale.value();
        const int side = sideWidth();
        const int end
            = std::min(pane.height() / 2, int(std::ceil(ViewMetrics::lengthF(outlineRadius + outlineWidth, s))) + 1);
        m_strips[0]->setGeometry(0, 0, pane.width(), end);
        m_strips[1]->setGeometry(0, pane.height() - end, pane.width(), end);
        m_strips[2]->setGeometry(0, end, side, std::max(0, pane.height() - 2 * end));
        m_strips[3]->setGeometry(pane.width() - side, end, side, std::max(0, pane.height() - 2 * end));
        update();
    }
    void update()
    {
        for (Strip *strip : m_strips)
            strip->update();
    }

private:
    class Strip : public QWidget
    {
    public:
        Strip(Outline &outline, QWidget *parent) : QWidget(parent), m_outline(outline)
        {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setAttribute(Qt::WA_NoSystemBackground);
            setFocusPolicy(Qt::NoFocus);
            hide();
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.translate(-pos());
            m_outline.paint(painter);
        }

    private:
        Outline &m_outline;
    };

    // The frame in the pane's coordinates.
    void paint(QPainter &painter) const
    {
        const double s = m_scale.value();
        const qreal width = ViewMetrics::lengthF(outlineWidth, s);
        const qreal radius = ViewMetrics::lengthF(outlineRadius, s);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ViewPalette::withAlpha(ViewPalette::accent(m_pane->palette()), outlineOpacity), width));
        painter.setBrush(Qt::NoBrush);
        // The stroke is centred on the edge: half of it lies outside and is clipped.
        painter.drawRoundedRect(QRectF(m_pane->rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), radius,
                                radius);
    }

    InterfaceScale &m_scale;
    QWidget *m_pane;
    std::array<Strip *, 4> m_strips{}; // top, bottom, left, right
};

PaneView::PaneView(AppState &state, PaneModel &model, PaneSide side, InterfaceScale &scale, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_model(model)
    , m_side(side)
    , m_scale(scale)
{
    setObjectName(side == PaneSide::left ? QStringLiteral("leftPane") : QStringLiteral("rightPane"));

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_tabStrip = new QWidget(this);
    m_tabStrip->hide();
    m_layout->addWidget(m_tabStrip);        // 0
    m_layout->addWidget(new Divider(this)); // 1
    m_locationBar = new QWidget(this);
    m_locationBar->hide();
    m_layout->addWidget(m_locationBar); // 2
    m_filterDivider = new Divider(this);
    m_layout->addWidget(m_filterDivider); // 3
    m_filterBar = new PaneFilterBar(m_model, m_scale, this);
    m_layout->addWidget(m_filterBar);       // 4
    m_layout->addWidget(new Divider(this)); // 5
    m_content = new PaneContentArea(m_state, m_side, this);
    m_layout->addWidget(m_content, 1); // 6
    m_terminalArea = new QWidget(this);
    m_terminalArea->hide();
    m_layout->addWidget(m_terminalArea);    // 7
    m_layout->addWidget(new Divider(this)); // 8
    m_statusLine = new PaneStatusLine(m_model, m_scale, this);
    m_layout->addWidget(m_statusLine); // 9

    buildContentPages();

    m_busy = new BusyIndicator(m_scale);
    m_busy->hide();
    m_content->addOverlay(m_busy);

    m_emptyState = new EmptyStateWidget(m_scale);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    m_emptyState->hide();
    m_content->addOverlay(m_emptyState);

    m_permissionPanel = new EmptyStateWidget(m_scale);
    m_permissionPanel->setObjectName(QStringLiteral("permissionPanel"));
    m_permissionPanel->setSymbol(QStringLiteral("lock.shield"));
    m_permissionPanel->setTitle(FolderAccessText::panelTitle());
    m_permissionPanel->setDescription(
        QStringList{FolderAccessText::panelMessage(), FolderAccessText::panelNote(), FolderAccessText::steps()});
    m_permissionPanel->setParagraphLeading(2, true);
    m_requestAccessButton = m_permissionPanel->addButton(QStringLiteral("Allow Access to This Folder…"));
    setControlTooltip(m_requestAccessButton, QStringLiteral("Choose this folder to allow Quillon to access it"));
    connect(m_requestAccessButton, &QPushButton::clicked, this, &PaneView::requestFolderAccess);
    // Access here is the file permissions alone: no system settings panel
    // grants it, so the panel has no button that would open one.
    m_permissionPanel->hide();
    m_content->addOverlay(m_permissionPanel);

    m_outline = std::make_unique<Outline>(m_scale, this);

    connect(&m_model, &PaneModel::filterQueryChanged, this, &PaneView::updateFilterBar);
    connect(&m_model, &PaneModel::terminalVisibleChanged, this, &PaneView::updateTerminalRow);
    connect(&m_model, &PaneModel::viewModeChanged, this, &PaneView::showPageForViewMode);
    for (auto signal : {&PaneModel::isLoadingChanged, &PaneModel::errorMessageChanged, &PaneModel::accessDeniedChanged,
                        &PaneModel::itemsChanged, &PaneModel::activeTabIDChanged, &PaneModel::tabsChanged,
                        &PaneModel::isCalculatingFolderSizesChanged, &PaneModel::waitingForThreadChanged})
        connect(&m_model, signal, this, &PaneView::updateOverlay);
    connect(&m_state, &AppState::activeSideChanged, this, &PaneView::updateActive);
    connect(&m_scale, &InterfaceScale::valueChanged, this, &PaneView::applyScale);

    // Presses anywhere in the pane, also on children that take them, make
    // this side active (watched, never consumed).
    qApp->installEventFilter(this);

    setTabStrip(new TabStrip(m_state, m_model, m_side, m_scale));
    setLocationBar(new LocationBar(m_model, m_scale));
    setTerminalArea(new TerminalArea(m_model, m_scale));

    updateFilterBar();
    updateTerminalRow();
    updateOverlay();
    updateActive();
    showPageForViewMode();
}

PaneView::~PaneView()
{
    qApp->removeEventFilter(this);
}

bool PaneView::isActive() const
{
    return m_state.activeSide() == m_side;
}

void PaneView::setRow(QWidget *&slot, QWidget *row, int index)
{
    QWidget *old = slot;
    row->setParent(this);
    m_layout->insertWidget(index, row);
    m_layout->removeWidget(old);
    old->deleteLater();
    old->hide();
    slot = row;
    m_outline->raise();
}

void PaneView::setTabStrip(QWidget *row)
{
    setRow(m_tabStrip, row, tabStripRow);
    row->show();
}

void PaneView::setLocationBar(QWidget *row)
{
    setRow(m_locationBar, row, locationBarRow);
    row->show();
}

void PaneView::setTerminalArea(QWidget *row)
{
    setRow(m_terminalArea, row, terminalRow);
    updateTerminalRow();
}

void PaneView::buildContentPages()
{
    m_listPage = new FileListView(m_state, m_model, m_side, m_scale);
    m_gridPage = new FileGridView(m_state, m_model, m_side, m_scale);
    m_listPage->setObjectName(QStringLiteral("listPage"));
    m_gridPage->setObjectName(QStringLiteral("gridPage"));
    m_content->stack()->addWidget(m_listPage);
    m_content->stack()->addWidget(m_gridPage);
}

QWidget *PaneView::contentPage() const
{
    return m_content->stack()->currentWidget();
}

void PaneView::showPageForViewMode()
{
    QWidget *page = m_model.viewMode() == PaneViewMode::grid ? m_gridPage : m_listPage;
    QStackedWidget *stack = m_content->stack();
    if (stack->currentWidget() == page)
        return;
    const bool hadFocus = containsFocus();
    stack->setCurrentWidget(page);
    if (auto *list = qobject_cast<FileListView *>(page))
        list->appeared();
    if (auto *grid = qobject_cast<FileGridView *>(page))
        grid->appeared();
    if (hadFocus)
        focusContent();
}

void PaneView::focusContent()
{
    if (QWidget *page = contentPage())
        page->setFocus(Qt::OtherFocusReason);
}

bool PaneView::containsFocus() const
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void PaneView::updateFilterBar()
{
    const bool show = !m_model.filterQuery().isEmpty();
    if (show == !m_filterBar->isHidden())
        return;
    const bool hadFocus = !show && m_filterBar->isAncestorOf(QApplication::focusWidget());
    m_filterBar->setVisible(show);
    m_filterDivider->setVisible(show);
    // Hiding the focused field would pass the focus on to whatever widget
    // comes next; the list keeps the keyboard instead.
    if (hadFocus)
        focusContent();
}

void PaneView::updateTerminalRow()
{
    const bool show = m_model.terminalVisible();
    if (show == !m_terminalArea->isHidden())
        return;
    const bool hadFocus = !show && m_terminalArea->isAncestorOf(QApplication::focusWidget());
    m_terminalArea->setVisible(show);
    if (hadFocus)
        focusContent();
}

void PaneView::updateOverlay()
{
    Overlay overlay = Overlay::none;
    if (m_model.isWaitingForThread())
        overlay = Overlay::waiting;
    else if (m_model.isLoading())
        overlay = Overlay::loading;
    else if (m_model.errorMessage() && m_model.accessDenied())
        overlay = Overlay::permission;
    else if (m_model.errorMessage())
        overlay = Overlay::error;
    else if (m_model.items().isEmpty())
        overlay = Overlay::empty;

    if (overlay == Overlay::waiting) {
        // A listing or a measurement that the system gives no thread yet
        // (a process limit) goes on by itself: the pane says why it waits.
        m_emptyState->setSymbol(QStringLiteral("hourglass"));
        m_emptyState->setTitle(QStringLiteral("Waiting for a Thread"));
        m_emptyState->setDescription(
            QStringLiteral("The system allows no new thread for now. This goes on by itself once it does."));
    } else if (overlay == Overlay::error) {
        m_emptyState->setSymbol(QStringLiteral("folder.badge.questionmark"));
        m_emptyState->setTitle(QStringLiteral("Can’t Open Folder"));
        m_emptyState->setDescription(*m_model.errorMessage());
    } else if (overlay == Overlay::empty) {
        m_emptyState->setSymbol(QStringLiteral("folder"));
        m_emptyState->setTitle(QStringLiteral("Empty Folder"));
        m_emptyState->setDescription(m_model.activeTab().location);
    }
    m_overlay = overlay;
    m_busy->setVisible(overlay == Overlay::loading);
    m_permissionPanel->setVisible(overlay == Overlay::permission);
    m_emptyState->setVisible(overlay == Overlay::waiting || overlay == Overlay::error || overlay == Overlay::empty);
    m_content->layoutOverlays();
}

void PaneView::updateActive()
{
    const bool active = isActive();
    if (active == m_active && m_outline->isVisible() == active)
        return;
    m_active = active;
    m_outline->setVisible(active);
    m_outline->raise();
    update();
}

void PaneView::requestFolderAccess()
{
    if (m_isRequestingFolderAccess)
        return;
    m_isRequestingFolderAccess = true;
    m_requestAccessButton->setEnabled(false);
    const QString folder = m_model.activeTab().location;
    PrivacyAccessService::requestFolderAccess(folder, this, [this](std::optional<QString> chosen) {
        if (chosen)
            m_model.navigate(*chosen, true, std::nullopt);
        m_isRequestingFolderAccess = false;
        m_requestAccessButton->setEnabled(true);
    });
}

void PaneView::applyScale()
{
    m_outline->layout();
    m_content->setSideInset(m_outline->sideWidth());
    m_content->layoutOverlays();
}

void PaneView::paintEvent(QPaintEvent *)
{
    if (!m_active)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), ViewPalette::withAlpha(ViewPalette::accent(palette()), tintOpacity));
}

void PaneView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_outline->layout();
    m_outline->raise();
    m_content->setSideInset(m_outline->sideWidth());
    if (auto *terminal = qobject_cast<TerminalArea *>(m_terminalArea))
        terminal->setPaneHeight(height());
}

bool PaneView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if ((widget == this || isAncestorOf(widget)) && m_state.activeSide() != m_side)
            m_state.setActiveSide(m_side);
        // A press in the content area gives the keys to the list or grid,
        // also from this pane's own terminal or fields. Qt gives the focus on
        // a click only to a widget under the press that takes it, and the
        // state panels drawn over the pages (an empty folder, an error) take
        // none, so a click on one would leave the keys where they were. A
        // panel's buttons take their press, and the focus, themselves.
        if (type == QEvent::MouseButtonPress && (widget == m_content || m_content->isAncestorOf(widget))
            && !qobject_cast<QAbstractButton *>(widget))
            focusContent();
    }
    return QWidget::eventFilter(watched, event);
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_PaneView.cpp"
