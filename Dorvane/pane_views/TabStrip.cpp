#include "pane_views/TabStrip.h"

#include "app/AppState.h"
#include "app/InterfaceScale.h"
#include "app/ShortcutText.h"
#include "pane_model/PaneModel.h"
#include "pane_model/PaneTab.h"
#include "pane_model/TabDragPayload.h"
#include "pane_model/TabStripLayout.h"
#include "pane_views/ControlBackground.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/SymbolIcon.h"
#include "pane_views/TabButton.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

constexpr qreal stripSpacing = 2;
constexpr qreal horizontalPadding = 4;
constexpr qreal verticalPadding = 2;
constexpr qreal newTabSize = 20;
constexpr qreal indicatorWidth = 2;
constexpr qreal indicatorHeight = 19;
// A tab's text form is about 60 bytes; anything much longer is not ours.
constexpr qsizetype maximumPayloadBytes = 256;

// The move a drop recorded while our own drag still runs.
std::function<void()> &pendingDrop()
{
    static std::function<void()> move;
    return move;
}
bool s_tabDragRunning = false;

// The drop marker: an accent capsule that takes no input.
class DropIndicator : public QWidget
{
public:
    explicit DropIndicator(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewPalette::accent(palette()));
        const qreal radius = width() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

} // namespace

const QString TabStrip::MimeType = QStringLiteral("application/x-quillon-tab");

TabStrip::TabStrip(AppState &state, PaneModel &model, PaneSide side, InterfaceScale &scale, QWidget *parent)
    : QScrollArea(parent)
    , m_state(state)
    , m_model(model)
    , m_side(side)
    , m_scale(scale)
{
    setObjectName(QStringLiteral("tabStrip"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The strip's background: the control background colour.
    m_content = new ControlBackground();
    m_content->setObjectName(QStringLiteral("tabStripContent"));
    // The content takes the drops, its empty part right of the tabs too, and
    // positions are content coordinates.
    m_content->setAcceptDrops(true);
    m_content->installEventFilter(this);
    m_layout = new QHBoxLayout(m_content);
    // The content is never narrower than its tabs: the scroll area keeps it at
    // least this wide, and scrolls instead of squeezing them.
    m_layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_newTab = SymbolIcon::toolButton(QStringLiteral("plus"), QStringLiteral("+"), m_content);
    m_newTab->setObjectName(QStringLiteral("newTabButton"));
    setControlTooltip(m_newTab, QStringLiteral("Open a new tab"), ShortcutText::text(ShortcutCommand::newTab));
    connect(m_newTab, &QToolButton::clicked, this, [this] { m_model.addTab(std::nullopt, std::nullopt); });
    m_layout->addWidget(m_newTab);
    m_layout->addStretch(1);
    m_indicator = new DropIndicator(m_content);
    setWidget(m_content);

    connect(&m_model, &PaneModel::tabsChanged, this, &TabStrip::rebuild);
    connect(&m_model, &PaneModel::activeTabIDChanged, this, &TabStrip::rebuild);
    connect(&m_scale, &InterfaceScale::valueChanged, this, &TabStrip::applyScale);
    applyScale();
    rebuild();
}

TabStrip::~TabStrip() = default;

QList<TabButton *> TabStrip::tabButtons() const
{
    QList<TabButton *> buttons;
    for (const PaneTab &tab : m_model.tabs())
        if (TabButton *button = m_buttons.value(tab.id))
            buttons.append(button);
    return buttons;
}

void TabStrip::rebuild()
{
    const QList<PaneTab> &tabs = m_model.tabs();
    QSet<QUuid> ids;
    for (const PaneTab &tab : tabs)
        ids.insert(tab.id);
    // Widgets of tabs that went: never deleted at once (a drag may run from one).
    for (auto it = m_buttons.begin(); it != m_buttons.end();) {
        if (!ids.contains(it.key())) {
            m_layout->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
            it = m_buttons.erase(it);
        } else {
            ++it;
        }
    }
    const bool closable = tabs.size() >= 2;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        const PaneTab &tab = tabs[i];
        TabButton *button = m_buttons.value(tab.id);
        if (!button) {
            button = new TabButton(*this, tab.id, m_content);
            button->applyScale(m_scale.value());
            m_buttons.insert(tab.id, button);
        }
        if (m_layout->indexOf(button) != i) {
            m_layout->removeWidget(button);
            m_layout->insertWidget(int(i), button);
        }
        button->refresh(tab.id == m_model.activeTabID(), closable, m_model.canMoveTab(tab.id), tab.title(),
                        tab.isSearchResults());
        button->show();
    }
    m_indicator->raise();
    scheduleScrollToActiveTab();
}

void TabStrip::scheduleScrollToActiveTab()
{
    if (m_scrollPending)
        return;
    m_scrollPending = true;
    // Queued: the tabs' new sizes and places come from the layout, which
    // runs on its own posted event before this call.
    QTimer::singleShot(0, this, [this] {
        m_scrollPending = false;
        scrollToActiveTab();
    });
}

void TabStrip::scrollToActiveTab()
{
    TabButton *active = m_buttons.value(m_model.activeTabID());
    if (!active)
        return;
    m_layout->activate();
    // The content follows its tabs (fewer tabs: narrower) before their places are read.
    m_content->resize(std::max(viewport()->width(), m_content->minimumWidth()), viewport()->height());
    // Laid out again at that size: a strip made before its pane was laid out
    // kept the places of its first, taller size (tabs cut off at the bottom).
    m_layout->setGeometry(m_content->rect());
    const int margin = ViewMetrics::length(horizontalPadding, m_scale.value());
    const QList<TabButton *> buttons = tabButtons();
    if (!buttons.isEmpty() && buttons.constLast() == active)
        ensureWidgetVisible(m_newTab, margin, 0);
    ensureWidgetVisible(active, margin, 0);
}

void TabStrip::applyScale()
{
    const double s = m_scale.value();
    m_layout->setSpacing(ViewMetrics::length(stripSpacing, s));
    m_layout->setContentsMargins(ViewMetrics::length(horizontalPadding, s), ViewMetrics::length(verticalPadding, s),
                                 ViewMetrics::length(horizontalPadding, s), ViewMetrics::length(verticalPadding, s));
    m_newTab->setFixedSize(ViewMetrics::length(newTabSize, s), ViewMetrics::length(newTabSize, s));
    for (TabButton *button : std::as_const(m_buttons))
        button->applyScale(s);
    setFixedHeight(ViewMetrics::length(TabButton::designHeight + 2 * verticalPadding, s));
    setDropIndex(m_dropIndex);
}

void TabStrip::resizeEvent(QResizeEvent *event)
{
    // The scroll area keeps the content at least as wide as the strip (its
    // empty part right of the tabs takes drops too), and wider when the tabs
    // need it: a minimum width set here would squeeze the tabs instead.
    QScrollArea::resizeEvent(event);
    scheduleScrollToActiveTab();
}

void TabStrip::wheelEvent(QWheelEvent *event)
{
    // A vertical wheel scrolls the tabs sideways.
    const QPoint delta = event->angleDelta();
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 2);
    event->accept();
}

QList<qreal> TabStrip::tabBoundaries() const
{
    QList<qreal> boundaries;
    const QList<TabButton *> buttons = tabButtons();
    for (TabButton *button : buttons)
        boundaries.append(button->geometry().left());
    boundaries.append(buttons.isEmpty() ? 0 : buttons.last()->geometry().right() + 1);
    return boundaries;
}

qsizetype TabStrip::insertionIndex(qreal x) const
{
    QList<double> midpoints;
    for (TabButton *button : tabButtons())
        midpoints.append(button->geometry().left() + button->geometry().width() / 2.0);
    return TabStripLayout::insertionIndex(x, midpoints);
}

QRectF TabStrip::indicatorRect(qreal boundary, qreal scale, qreal contentHeight)
{
    const qreal width = indicatorWidth * scale;
    const qreal height = indicatorHeight * scale;
    return QRectF(boundary - scale, (contentHeight - height) / 2, width, height);
}

void TabStrip::setDropIndex(std::optional<qsizetype> index)
{
    m_dropIndex = index;
    const QList<qreal> boundaries = tabBoundaries();
    if (!index || *index >= boundaries.size()) {
        m_indicator->hide();
        return;
    }
    const QRectF rect = indicatorRect(boundaries[*index], m_scale.value(), m_content->height());
    m_indicator->setGeometry(rect.toAlignedRect());
    m_indicator->raise();
    m_indicator->show();
}

QMimeData *TabStrip::mimeDataFor(PaneSide side, const QUuid &id)
{
    auto *data = new QMimeData();
    data->setData(MimeType, TabDragPayload{side, id}.encoded().toUtf8()); // no other format
    return data;
}

bool TabStrip::acceptsDrag(const QDropEvent *event) const
{
    // Other programs can read what an X or Wayland drag offers; what we take
    // is only what one of our own tabs started.
    return event->mimeData() && event->mimeData()->hasFormat(MimeType)
        && qobject_cast<const TabButton *>(event->source()) != nullptr;
}

bool TabStrip::handleTabDrop(const QMimeData &data, qreal x)
{
    setDropIndex(std::nullopt);
    if (!data.hasFormat(MimeType))
        return false;
    const qsizetype index = insertionIndex(x);
    const QByteArray bytes = data.data(MimeType);
    if (bytes.size() > maximumPayloadBytes)
        return true; // accepted, and nothing moves
    const std::optional<TabDragPayload> payload = TabDragPayload::fromEncoded(QString::fromUtf8(bytes));
    if (!payload)
        return true;
    QPointer<TabStrip> self(this);
    auto move = [self, payload = *payload, index] {
        if (self)
            self->m_state.moveTab(payload, self->m_side, index); // false: nothing to move
    };
    if (s_tabDragRunning)
        pendingDrop() = std::move(move);
    else
        move();
    return true;
}

void TabStrip::runPendingDrop()
{
    std::function<void()> move = std::exchange(pendingDrop(), {});
    if (move)
        move();
}

bool TabStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_content)
        return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (!acceptsDrag(drag)) {
            drag->ignore();
            setDropIndex(std::nullopt);
            return true;
        }
        setDropIndex(insertionIndex(drag->position().x()));
        drag->setDropAction(Qt::MoveAction);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        setDropIndex(std::nullopt);
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!acceptsDrag(drop)) {
            drop->ignore();
            setDropIndex(std::nullopt);
            return true;
        }
        s_tabDragRunning = true; // the source's QDrag::exec is still on the stack
        handleTabDrop(*drop->mimeData(), drop->position().x());
        s_tabDragRunning = false;
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        return true;
    }
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

void TabStrip::showContextMenu(TabButton *button, const QPoint &globalPos)
{
    const QUuid id = button->id();
    const QString title = button->title();
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    QAction *close = menu.addAction(QStringLiteral("Close Tab"));
    close->setEnabled(m_model.tabs().size() > 1);
    setControlTooltip(close, QStringLiteral("Close ") + title);
    QAction *move = menu.addAction(QStringLiteral("Move to Other Pane"));
    move->setEnabled(m_model.canMoveTab(id));
    setControlTooltip(move, QStringLiteral("Move ") + title + QStringLiteral(" to the other pane"));
    QAction *chosen = menu.exec(globalPos);
    if (chosen == close)
        closeTab(id);
    else if (chosen == move)
        m_state.moveTab(TabDragPayload{m_side, id}, otherPaneSide(m_side), std::numeric_limits<qsizetype>::max());
}

void TabStrip::closeTab(const QUuid &id)
{
    m_model.closeTab(id);
}

void TabStrip::selectTab(const QUuid &id)
{
    m_model.selectTab(id);
}

#include "moc_TabStrip.cpp"
