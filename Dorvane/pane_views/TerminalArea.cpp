/*
 * Builds a pane's terminal row and keeps its sizes in step with the pane model and the interface
 * scale. The constructor builds a resize handle over a panel, and the panel holds a header row
 * above either a TerminalWidget on the session's terminal or, with no session, an empty stretch.
 * The handle gets two callbacks into this area, for the pane's maximum and the shown height, so it
 * and the panel read the same limits. Changes of the model's terminal height, of the pane's height
 * (setPaneHeight) and of the scale all end in updateHeight, and applyScale also pushes a scaled
 * font size to the session.
 */
#include "pane_views/TerminalArea.h"

#include "app/InterfaceScale.h"
#include "app/ShortcutText.h"
#include "pane_model/PaneModel.h"
#include "pane_model/TerminalSession.h"
#include "pane_views/ControlBackground.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/SymbolIcon.h"
#include "pane_views/TerminalResizeHandle.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"
#include "pane_views/terminal/TerminalWidget.h"
#include "platform/terminal/TerminalEmulator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Unscaled sizes; applyScale turns each into pixels for the current scale through ViewMetrics.
constexpr qreal headerHeight = 20;
constexpr qreal headerInset = 6;
constexpr qreal headerSpacing = 6;
constexpr qreal labelFontSize = 10.5;
constexpr qreal titleFontSize = 9.5;
constexpr qreal clearFontSize = 10;
constexpr qreal closeSymbolSize = 10;
// The room the rest of the pane keeps above the terminal (unscaled points).
constexpr double paneReserve = 170;

} // namespace

TerminalArea::TerminalArea(PaneModel &model, InterfaceScale &scale, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_scale(scale)
{
    setObjectName(QStringLiteral("terminalArea"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Both callbacks read this area's state when they are called, so the handle always sees the
    // current pane height and scale without storing them.
    m_handle = new TerminalResizeHandle(
        m_model, m_scale, [this] { return maximumHeight(m_paneHeight, m_scale.value()); },
        [this] { return shownHeight(); }, this);
    layout->addWidget(m_handle);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("terminalPanel"));
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    layout->addWidget(m_panel);

    m_header = new ControlBackground(m_panel);
    auto *header = new QHBoxLayout(m_header);
    m_symbol = new QLabel(m_header);
    header->addWidget(m_symbol);
    m_label = new QLabel(QStringLiteral("Terminal"), m_header);
    m_label->setTextFormat(Qt::PlainText);
    header->addWidget(m_label);
    m_title = new QLabel(m_header);
    m_title->setObjectName(QStringLiteral("terminalTitle"));
    m_title->setTextFormat(Qt::PlainText); // the shell sets it
    // An Ignored horizontal policy lets a long title be cut off instead of widening the header and
    // pushing Clear and close out of view.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_title, 1);
    m_clear = new QToolButton(m_header);
    m_clear->setObjectName(QStringLiteral("terminalClear"));
    m_clear->setText(QStringLiteral("Clear"));
    m_clear->setAutoRaise(true);
    m_clear->setFocusPolicy(Qt::NoFocus);
    setControlTooltip(m_clear, QStringLiteral("Clear the terminal"));
    connect(m_clear, &QToolButton::clicked, this, &TerminalArea::clear);
    header->addWidget(m_clear);
    m_close = new QToolButton(m_header);
    m_close->setObjectName(QStringLiteral("terminalClose"));
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setIcon(SymbolIcon::icon(QStringLiteral("xmark")));
    // Without a symbol icon the close button falls back to a text cross.
    if (m_close->icon().isNull())
        m_close->setText(QStringLiteral("×"));
    m_close->setAccessibleName(QStringLiteral("Close the terminal"));
    setControlTooltip(m_close, QStringLiteral("Close the terminal"),
                      ShortcutText::text(ShortcutCommand::toggleTerminal));
    connect(m_close, &QToolButton::clicked, this, [this] {
        // The button only hides the terminal; a click while it is already hidden does nothing,
        // because toggling then would show it.
        if (m_model.terminalVisible())
            m_model.toggleTerminal();
    });
    header->addWidget(m_close);
    panelLayout->addWidget(m_header);

    // With no terminal session there is no view and no session signals, and the stretch below
    // fills the panel instead.
    if (TerminalSession *session = m_model.terminal()) {
        // A view of the session's terminal; the shell stays with the session.
        m_terminal = new TerminalWidget(session->terminal(), m_panel);
        m_terminal->setObjectName(QStringLiteral("terminalView"));
        m_terminal->setFontPointSize(session->fontSize());
        m_terminal->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        panelLayout->addWidget(m_terminal, 1);
        connect(session, &TerminalSession::titleChanged, this, &TerminalArea::updateTitle);
        connect(session, &TerminalSession::fontSizeChanged, m_terminal.data(), &TerminalWidget::setFontPointSize);
        connect(m_terminal.data(), &TerminalWidget::keyboardFocusChanged, session,
                &TerminalSession::setHasKeyboardFocus);
    } else {
        panelLayout->addStretch(1);
    }

    // applyScale runs once here to set the first sizes and font; after that the scale signal
    // reruns it.
    connect(&m_model, &PaneModel::terminalHeightChanged, this, &TerminalArea::updateHeight);
    connect(&m_scale, &InterfaceScale::valueChanged, this, &TerminalArea::applyScale);
    applyScale();
    updateTitle();
}

// The session's keyboard-focus flag is fed by this view, so it is set false explicitly once the
// view goes away.
TerminalArea::~TerminalArea()
{
    // The view goes; its session and shell stay.
    if (TerminalSession *session = m_model.terminal())
        session->setHasKeyboardFocus(false);
}

TerminalWidget *TerminalArea::terminalView() const
{
    return m_terminal;
}

double TerminalArea::maximumHeight(qreal paneHeight, double scale)
{
    // These negated tests also catch NaN. A zero pane height, the value before setPaneHeight is
    // first called, gives the full maximum.
    if (!(scale > 0) || !(paneHeight / scale > 0))
        return maximumPanelHeight;
    // For example, a 900-pixel pane at scale 1.5 is 600 points, minus the 170-point reserve gives
    // 430, which is then kept within the minimum and maximum panel heights.
    return std::clamp(paneHeight / scale - paneReserve, minimumPanelHeight, maximumPanelHeight);
}

double TerminalArea::fontSize(double scale)
{
    const double size = std::max(TerminalSession::defaultFontSize * scale, 6.0);
    // For example, a scaled size of 13.7 doubles to 27.4, rounds to 27 and halves to 13.5 points.
    return std::round(size * 2.0) / 2.0; // halves away from zero
}

double TerminalArea::shownHeight() const
{
    // The model's stored height can be taller than the pane allows; it is kept, and only the shown
    // height is capped.
    return std::min(m_model.terminalHeight(), maximumHeight(m_paneHeight, m_scale.value()));
}

void TerminalArea::setPaneHeight(qreal height)
{
    // An unchanged height returns early, so repeated layout passes do not reset the panel's
    // height.
    if (height == m_paneHeight)
        return;
    m_paneHeight = height;
    updateHeight();
}

void TerminalArea::updateHeight()
{
    // Converts the shown height in points to pixels at the current scale and fixes the panel to
    // it.
    m_panel->setFixedHeight(ViewMetrics::length(shownHeight(), m_scale.value()));
}

void TerminalArea::updateTitle()
{
    const TerminalSession *session = m_model.terminal();
    const QString title = session ? session->title() : QString();
    // "Terminal" is what a shell without a title of its own reads. A shell's
    // title holds no control characters (TerminalOutputScanner drops them), so
    // it is one line.
    const bool show = !title.isEmpty() && title != QLatin1String("Terminal");
    // An empty title or the bare default leaves the label and its tooltip empty, so the word
    // Terminal is not shown twice.
    m_title->setText(show ? title : QString());
    m_title->setToolTip(show ? controlTooltipRichText(title) : QString());
}

void TerminalArea::applyScale()
{
    const double s = m_scale.value();
    // The cast holds because the constructor gave m_header a QHBoxLayout.
    auto *header = static_cast<QHBoxLayout *>(m_header->layout());
    header->setContentsMargins(ViewMetrics::length(headerInset, s), 0, ViewMetrics::length(headerInset, s), 0);
    header->setSpacing(ViewMetrics::length(headerSpacing, s));
    m_header->setFixedHeight(ViewMetrics::length(headerHeight, s));
    m_label->setFont(ViewMetrics::font(this, labelFontSize, s, QFont::DemiBold));
    const int symbolSize = ViewMetrics::length(labelFontSize + 2, s);
    const QIcon icon = SymbolIcon::icon(QStringLiteral("terminal"));
    // A missing symbol icon hides the label, so it takes no room in the header.
    m_symbol->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(symbolSize, symbolSize));
    m_symbol->setVisible(!icon.isNull());
    QFont titleFont = ViewMetrics::font(this, titleFontSize, s);
    m_title->setFont(titleFont);
    QPalette titlePalette = m_title->palette();
    // The title colour is taken from this widget's palette, not the label's, so it follows the
    // area's theme.
    titlePalette.setColor(QPalette::WindowText, ViewPalette::secondaryText(palette()));
    m_title->setPalette(titlePalette);
    m_clear->setFont(ViewMetrics::font(this, clearFontSize, s));
    const int closeSize = ViewMetrics::length(closeSymbolSize, s);
    m_close->setIconSize(QSize(closeSize, closeSize));
    m_panel->setMinimumHeight(ViewMetrics::length(minimumPanelHeight, s));
    // The pixel height depends on the scale, so it is recomputed here.
    updateHeight();
    // The session's font follows the scale, and the fontSizeChanged connection passes it on to the
    // view.
    if (TerminalSession *session = m_model.terminal())
        session->setFontSize(fontSize(s));
}

void TerminalArea::clear()
{
    TerminalSession *session = m_model.terminal();
    if (!session)
        return;
    // Drops the history first, then lets the shell redraw its screen.
    session->terminal()->clearScrollback();
    session->terminal()->send(QByteArray(1, '\x0c')); // Control-L, as if typed
    // Focus is only taken when the view exists and is on screen in a window.
    if (m_terminal && m_terminal->window() && m_terminal->isVisible())
        m_terminal->setFocus(Qt::OtherFocusReason);
}

void TerminalArea::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system; only shows that the application itself
    // makes take focus.
    if (event->spontaneous())
        return; // the window coming back, not the panel
    // Each showing gives the terminal the keyboard once, after the layout
    // has put it on screen; later updates do not take the focus back.
    QTimer::singleShot(0, this, [view = m_terminal] {
        if (view && view->isVisible())
            view->setFocus(Qt::OtherFocusReason);
    });
}

#include "moc_TerminalArea.cpp"
