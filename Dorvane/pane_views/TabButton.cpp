/*
 * One tab of a strip: icon, one-line title and close button in a row, tinted when active, and the
 * source of tab drags. The strip pushes state in through refresh() and sizes through applyScale(),
 * and the tab calls back into the strip to select, close, show its menu and read drag data. Press,
 * move and release together tell a click, which selects the tab, from a drag past the system
 * distance, which runs a nested QDrag loop. s_dragsStarted is shared by every tab in the process.
 */
#include "pane_views/TabButton.h"

#include "app/ShortcutText.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/SymbolIcon.h"
#include "pane_views/TabStrip.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

// Lengths and font sizes in unscaled points; ViewMetrics turns them into pixels with the current
// scale.
constexpr qreal tabPadding = 6;
constexpr qreal tabSpacing = 5;
constexpr qreal cornerRadius = 4;
// The alpha of the accent fill behind the active tab.
constexpr qreal activeOpacity = 0.16;
constexpr qreal iconFontSize = 10;
constexpr qreal titleFontSize = 10.5;
constexpr qreal closeFontSize = 8;
constexpr qreal previewRadius = 4; // not scaled

// Counts every drag started from any tab, cancelled ones included; it is read only through
// dragsStarted().
int s_dragsStarted = 0;

} // namespace

// m_scale stays 1.0 until the strip calls applyScale(), so nothing here sizes the children.
TabButton::TabButton(TabStrip &strip, const QUuid &id, QWidget *parent) : QWidget(parent), m_strip(strip), m_id(id)
{
    setObjectName(QStringLiteral("tab"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    m_icon = new QLabel(this);
    layout->addWidget(m_icon);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText); // folder names are data
    layout->addWidget(m_title);
    // "×" shows only when the theme has no xmark icon.
    m_close = SymbolIcon::toolButton(QStringLiteral("xmark"), QStringLiteral("×"), this);
    m_close->setObjectName(QStringLiteral("tabClose"));
    layout->addWidget(m_close);
    // The button takes its press itself: closing never selects the tab first.
    connect(m_close, &QToolButton::clicked, this, [this] { m_strip.closeTab(m_id); });
}

QString TabButton::title() const
{
    return m_title->text();
}

// Takes a copy and replaces characters one for one, so the length never changes. Every code below
// 0x20 except tab becomes a blank, so "a\nb" reads "a b", as do U+2028, U+2029 and U+FFFC.
QString TabButton::oneLineTitle(QString title)
{
    for (QChar &c : title) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
            || c == QChar::ObjectReplacementCharacter)
            c = QLatin1Char(' ');
    }
    return title;
}

bool TabButton::isMovable() const
{
    return m_movable;
}

int TabButton::dragsStarted()
{
    return s_dragsStarted;
}

void TabButton::refresh(bool active, bool closable, bool movable, const QString &title, bool searchResults)
{
    // Read before m_active changes: only a change of the active flag needs a repaint, since
    // paintEvent draws nothing else, and the labels repaint themselves.
    const bool repaint = active != m_active;
    m_active = active;
    m_movable = movable;
    m_title->setText(oneLineTitle(title));
    m_close->setVisible(closable);
    // The tooltip takes the raw title, not the one-line form. It gives the shortcut only on the
    // active tab.
    setControlTooltip(m_close, QStringLiteral("Close ") + title,
                      active ? ShortcutText::text(ShortcutCommand::closeTab) : QString());
    QString help = QStringLiteral("Switch to ") + title;
    if (movable)
        help += QStringLiteral(" — drag it to reorder or move it to the other pane");
    setControlTooltip(this, help);
    // The icon is reloaded only when the search flag flips; applyScale() reloads it for size
    // changes.
    if (searchResults != m_searchResults) {
        m_searchResults = searchResults;
        showIcon();
    }
    if (repaint)
        update();
}

void TabButton::applyScale(double scale)
{
    m_scale = scale;
    auto *layout = static_cast<QHBoxLayout *>(this->layout());
    layout->setContentsMargins(ViewMetrics::length(tabPadding, scale), 0, ViewMetrics::length(tabPadding, scale), 0);
    layout->setSpacing(ViewMetrics::length(tabSpacing, scale));
    // The height is designHeight (21 points) times the scale, and the margins are horizontal only.
    setFixedHeight(ViewMetrics::length(designHeight, scale));
    showIcon();
    m_title->setFont(ViewMetrics::font(this, titleFontSize, scale, QFont::Medium));
    // 8 + 2 = 10 points, so the close glyph sits a little larger than its fallback font.
    const int closeSize = ViewMetrics::length(closeFontSize + 2, scale);
    m_close->setIconSize(QSize(closeSize, closeSize));
    m_close->setFont(ViewMetrics::font(this, closeFontSize, scale, QFont::Bold));
}

void TabButton::showIcon()
{
    // 10 + 3 = 13 points at m_scale, the value from the last applyScale().
    const int iconSize = ViewMetrics::length(iconFontSize + 3, m_scale);
    const QIcon icon = SymbolIcon::icon(m_searchResults ? QStringLiteral("magnifyingglass") : QStringLiteral("folder"));
    m_icon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(iconSize, iconSize));
    // A hidden label takes no room in the row, so an icon-less tab closes the gap instead of
    // keeping a blank slot.
    m_icon->setVisible(!icon.isNull());
}

void TabButton::paintEvent(QPaintEvent *)
{
    // Inactive tabs paint nothing and show the strip's background; startDrag() relies on this to
    // grab an unhighlighted label.
    if (!m_active)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = ViewMetrics::lengthF(cornerRadius, m_scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ViewPalette::withAlpha(ViewPalette::accent(palette()), activeOpacity));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void TabButton::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to the base class; the right button's menu comes through contextMenuEvent.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    // Kept both for the drag threshold and as the preview's hot spot.
    m_pressPos = event->position().toPoint();
    event->accept();
}

void TabButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    // A press at (10,5) moved to (13,6) has covered 3 + 1 = 4 pixels; below the system's drag
    // distance the move is ignored and a release still counts as a click.
    if ((event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before any drag, so the release that follows is no click. On an immovable tab a move
    // past the threshold still cancels the click.
    m_pressed = false;
    if (m_movable)
        startDrag(); // the pane's first tab starts no drag
}

void TabButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    // A release without a drag is a click; the active tab is selected again too.
    if (rect().contains(event->position().toPoint()))
        m_strip.selectTab(m_id);
    event->accept();
}

void TabButton::contextMenuEvent(QContextMenuEvent *event)
{
    m_strip.showContextMenu(this, event->globalPos());
    event->accept();
}

void TabButton::startDrag()
{
    // Counted before exec, so cancelled drags count as well.
    ++s_dragsStarted;
    auto *drag = new QDrag(this);
    drag->setMimeData(TabStrip::mimeDataFor(m_strip.side(), m_id));
    // The preview: the tab's label on the control background, without its highlight.
    const bool wasActive = m_active;
    m_active = false;
    QPixmap label = grab();
    m_active = wasActive;
    QPixmap preview(label.size());
    // The pixel ratio is copied so the preview stays sharp on high-DPI screens; the path uses the
    // device-independent size, so the corners land in logical units.
    preview.setDevicePixelRatio(label.devicePixelRatio());
    preview.fill(Qt::transparent);
    {
        QPainter painter(&preview);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), label.deviceIndependentSize()), previewRadius, previewRadius);
        painter.fillPath(path, ViewPalette::controlBackground(palette()));
        // The clip keeps the label's square corners inside the rounded background.
        painter.setClipPath(path);
        painter.drawPixmap(0, 0, label);
    }
    drag->setPixmap(preview);
    // The cursor holds the preview at the point where the tab was pressed.
    drag->setHotSpot(m_pressPos);
    // exec runs a nested event loop; a drop on one of our strips only records
    // its move, which runs here after the loop has ended, so no tab widget
    // (this one included) goes away while the drag still runs.
    drag->exec(Qt::MoveAction);
    // Runs the move a strip recorded during the drop; after a cancel or a drop elsewhere, nothing
    // is pending and nothing runs.
    TabStrip::runPendingDrop();
}

#include "moc_TabButton.cpp"
