/*
 * Builds the bottom bar's ten clickable caps and ties each to an AppState command. Each cap sizes
 * and paints itself from its key, title and interface scale. The bar lays the caps out with
 * KeyCapRowLayout and relights the favourite and terminal caps when the state or the active pane
 * signals a change. favoriteCap() and terminalCap() find caps by position, so they depend on the
 * order of the addCap() calls in the constructor. A cap's click modifiers can be read only while
 * its clicked() signal is being handled.
 */
#include "window/FunctionKeyBar.h"

#include "app/AppState.h"
#include "app/InterfaceScale.h"
#include "app/ShortcutText.h"
#include "pane_model/PaneModel.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/SymbolIcon.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"
#include "window/KeyCapRowLayout.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Design points, multiplied by the interface scale.
constexpr qreal barSpacing = 1;
constexpr qreal barPadding = 2;
constexpr qreal capSpacing = 3;
constexpr qreal capMinimumHeight = 21;
constexpr qreal capRadius = 3;
constexpr qreal capBorder = 0.5;
constexpr qreal keyFontSize = 9;
constexpr qreal titleFontSize = 10.5;
constexpr qreal capHorizontalPadding = 4;

} // namespace

// ---- FunctionKeyCap ----

FunctionKeyCap::FunctionKeyCap(const QString &key, const QString &title, qreal scale, QWidget *parent)
    : QWidget(parent)
    , m_key(key)
    , m_title(title)
    , m_scale(scale)
{
    // NoFocus keeps a click on a cap from taking keyboard focus. The accessible name joins the key
    // and the title with a space, and setTitle() keeps it in step.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(key + QLatin1Char(' ') + title);
}

QColor FunctionKeyCap::litColor()
{
    // The lit state is blue on every theme, as the title and the frame say.
    return QColor(0x35, 0x84, 0xe4);
}

// No early return here: the star adds a square one title line high plus spacing to sizeHint(), so
// the geometry is always recomputed.
void FunctionKeyCap::setStar(bool hasStar)
{
    m_star = hasStar;
    updateGeometry();
    update();
}

void FunctionKeyCap::setTitle(const QString &title)
{
    // refreshLitCaps() sets the title on every refresh. This check keeps an unchanged title from
    // forcing a relayout and repaint each time.
    if (title == m_title)
        return;
    m_title = title;
    setAccessibleName(m_key + QLatin1Char(' ') + title);
    updateGeometry();
    update();
}

void FunctionKeyCap::setLit(bool lit)
{
    if (lit == m_lit)
        return;
    // Lighting changes only colours, never the size, so a repaint is enough.
    m_lit = lit;
    update();
}

void FunctionKeyCap::setScale(qreal scale)
{
    // The scale feeds both fonts and every length, so the size and the painting both change.
    m_scale = scale;
    updateGeometry();
    update();
}

QFont FunctionKeyCap::keyFont() const
{
    // The key is drawn in a bold monospace font at 9 design points; the title uses the regular
    // font at 10.5.
    QFont font = ViewMetrics::monospaceFont(this, keyFontSize, m_scale);
    font.setBold(true);
    return font;
}

QFont FunctionKeyCap::titleFont() const
{
    return ViewMetrics::font(this, titleFontSize, m_scale);
}

QSize FunctionKeyCap::sizeHint() const
{
    const QFontMetricsF keyMetrics(keyFont());
    const QFontMetricsF titleMetrics(titleFont());
    // The natural width is key + spacing + title, plus padding on both sides. At scale 1 with a
    // 20-wide key and a 40-wide title, that is 20 + 3 + 40 + 8 = 71. The height is at least 21 at
    // scale 1, more if either font is taller. Both are rounded up.
    qreal width = keyMetrics.horizontalAdvance(m_key) + ViewMetrics::lengthF(capSpacing, m_scale)
        + titleMetrics.horizontalAdvance(m_title) + 2 * ViewMetrics::lengthF(capHorizontalPadding, m_scale);
    if (m_star)
        width += titleMetrics.height() + ViewMetrics::lengthF(capSpacing, m_scale);
    const qreal height = std::max(ViewMetrics::lengthF(capMinimumHeight, m_scale),
                                  std::max(keyMetrics.height(), titleMetrics.height()));
    return {int(std::ceil(width)), int(std::ceil(height))};
}

QSize FunctionKeyCap::minimumSizeHint() const
{
    // The bar gives every cap its natural width, in a second row if need be;
    // only a bar too narrow for a cap on its own shortens the title.
    return {1, sizeHint().height()};
}

void FunctionKeyCap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const qreal border = ViewMetrics::lengthF(capBorder, m_scale);
    // The frame is inset by half the border width, so the stroke stays inside the widget rect.
    const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QPainterPath path;
    const qreal radius = ViewMetrics::lengthF(capRadius, m_scale);
    path.addRoundedRect(frame, radius, radius);

    // A lit cap is filled with the lit colour at 16% alpha; an unlit one with the control
    // background at 70%. While the mouse is held down, the fill is mixed 12% toward the text
    // colour.
    QColor fill = m_lit ? ViewPalette::withAlpha(litColor(), 0.16)
                        : ViewPalette::withAlpha(ViewPalette::controlBackground(pal), 0.7);
    if (m_pressed)
        fill = ViewPalette::mix(fill, pal.color(QPalette::Text), 0.12);
    painter.fillPath(path, fill);
    painter.setPen(QPen(m_lit ? ViewPalette::withAlpha(litColor(), 0.75)
                              : ViewPalette::withAlpha(ViewPalette::separator(pal), 0.65),
                        border));
    painter.drawPath(path);

    // The content, centred: [star] key title; the title gives way first.
    const QFont key = keyFont();
    const QFont title = titleFont();
    const QFontMetricsF keyMetrics(key);
    const QFontMetricsF titleMetrics(title);
    const qreal spacing = ViewMetrics::lengthF(capSpacing, m_scale);
    const qreal starSize = m_star ? titleMetrics.height() : 0;
    const qreal keyWidth = keyMetrics.horizontalAdvance(m_key);
    // Star, key and spacings are kept whole, and only the title is elided into what is left. At
    // width 100, scale 1, with no star and a 20-wide key: available = 92, fixed = 23, so the title
    // gets 69. The bound is clamped at 0 so a very narrow cap never gets a negative width.
    const qreal available = width() - 2 * ViewMetrics::lengthF(capHorizontalPadding, m_scale);
    const qreal fixed = (m_star ? starSize + spacing : 0) + keyWidth + spacing;
    const QString shownTitle = titleMetrics.elidedText(m_title, Qt::ElideRight, std::max<qreal>(0, available - fixed));
    const qreal total = fixed + titleMetrics.horizontalAdvance(shownTitle);
    // The content is centred but never starts left of the padding. Width 100 with total 60 starts
    // at x = 20.
    qreal x = std::max(ViewMetrics::lengthF(capHorizontalPadding, m_scale), (width() - total) / 2);
    const qreal middle = height() / 2.0;

    if (m_star) {
        // SourceIn keeps the icon's alpha but replaces its colours. The star therefore takes the
        // lit colour or the window text colour, whatever the icon's own colours are. Its space is
        // reserved even when the icon is null.
        const QIcon icon = SymbolIcon::icon(m_lit ? QStringLiteral("star.fill") : QStringLiteral("star"));
        const QRectF starRect(x, middle - starSize / 2, starSize, starSize);
        if (!icon.isNull()) {
            const qreal ratio = devicePixelRatioF();
            // The pixmap is requested at the device pixel ratio and drawn into starRect, so it is
            // scaled from its full pixel rect.
            QPixmap pixmap = icon.pixmap(QSize(int(std::ceil(starSize)), int(std::ceil(starSize))), ratio);
            QPainter tint(&pixmap);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(pixmap.rect(), m_lit ? litColor() : pal.color(QPalette::WindowText));
            tint.end();
            painter.drawPixmap(starRect, pixmap, QRectF(pixmap.rect()));
        }
        x += starSize + spacing;
    }

    painter.setFont(key);
    painter.setPen(ViewPalette::accent(pal));
    painter.drawText(QRectF(x, 0, keyWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_key);
    x += keyWidth + spacing;

    painter.setFont(title);
    // The favourite cap's title keeps the text colour; the others turn blue when lit.
    painter.setPen(m_lit && !m_star ? litColor() : pal.color(QPalette::WindowText));
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
}

void FunctionKeyCap::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are ignored, so the event can reach the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    update();
}

void FunctionKeyCap::mouseReleaseEvent(QMouseEvent *event)
{
    // A release without a matching left press is ignored.
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    update();
    // Releasing outside the cap cancels the click; the pressed look is cleared either way.
    if (!rect().contains(event->position().toPoint()))
        return;
    // The modifiers are held only while clicked() is emitted and then reset. clickModifiers() is
    // meaningful only inside a slot that runs during that emission.
    m_clickModifiers = event->modifiers();
    Q_EMIT clicked();
    m_clickModifiers = {};
}

void FunctionKeyCap::changeEvent(QEvent *event)
{
    // Font and style changes alter sizeHint(), so the layout must query it again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

// ---- FunctionKeyBar ----

QString FunctionKeyBar::favoriteTitle(bool isFavorite)
{
    // The title names what a click will do: while the folder is a favourite, the click removes it.
    return isFavorite ? QStringLiteral("Unfavourite") : QStringLiteral("Favorite");
}

QString FunctionKeyBar::favoriteHelp(bool isFavorite)
{
    return isFavorite ? QStringLiteral("Remove the active folder from favorites; Shift-click to browse favorites")
                      : QStringLiteral("Add the active folder to favorites; Shift-click to browse favorites");
}

FunctionKeyBar::FunctionKeyBar(AppState &state, InterfaceScale &scale, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_scale(scale)
{
    // Caps are added in a fixed order, and favoriteCap() and terminalCap() read positions 0 and 9.
    // Inserting or reordering caps changes which cap those return.
    setObjectName(QStringLiteral("functionKeyBar"));
    // Each cap gets its natural width before the rest is shared out, and the
    // caps flow into a second row where one row cannot hold them all: the
    // window's smallest width is fixed by the panes, and at the scale it
    // allows the ten caps need more than that.
    auto *layout = new KeyCapRowLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    using C = ShortcutCommand;
    auto key = [](C command) { return ShortcutText::keyText(command); };
    AppState *s = &m_state;

    addCap(key(C::toggleFavorite), favoriteTitle(false), {}, [this, s] {
        // Shift at the moment of the click opens the browser instead.
        const Qt::KeyboardModifiers modifiers = favoriteCap()->clickModifiers();
        if (modifiers.testFlag(Qt::ShiftModifier))
            s->setFavoritesPresentation(FavoritesPresentation::browser);
        else
            s->toggleFavoriteForActiveFolder();
    });
    // addCap() creates caps without a star, so the favourite cap gets its star afterwards, which
    // also widens its size hint.
    favoriteCap()->setStar(true);
    addCap(key(C::openFavorites), QStringLiteral("Favorites"), QStringLiteral("Browse and filter favorite folders"),
           [s] { s->setFavoritesPresentation(FavoritesPresentation::browser); });
    addCap(key(C::quickLook), QStringLiteral("View"), {}, [s] { s->quickLookSelection(); });
    addCap(key(C::openSelection), QStringLiteral("Open"), {}, [s] { s->openSelection(std::nullopt); });
    addCap(key(C::copyToOtherPane), QStringLiteral("Copy"), {}, [s] { s->copySelectionToOtherPane(); });
    addCap(key(C::moveToOtherPane), QStringLiteral("Move"), {}, [s] { s->moveSelectionToOtherPane(); });
    addCap(key(C::rename), QStringLiteral("Rename"), {}, [s] { s->requestRename(); });
    addCap(key(C::newFolder), QStringLiteral("New folder"), {}, [s] { s->requestNewFolder(); });
    addCap(key(C::moveToTrash), QStringLiteral("Trash"), {}, [s] { s->requestTrash(); });
    addCap(key(C::toggleTerminal), QStringLiteral("Terminal"), {}, [s] {
        if (PaneModel *pane = s->activePane())
            pane->toggleTerminal();
    });

    connect(&m_state, &AppState::favoriteFoldersChanged, this, &FunctionKeyBar::refreshLitCaps);
    // A new active side may mean a new pane. The pane is rebound first so refreshLitCaps() reads
    // the terminal state of the right pane.
    connect(&m_state, &AppState::activeSideChanged, this, [this] {
        bindActivePane();
        refreshLitCaps();
    });
    connect(&m_scale, &InterfaceScale::valueChanged, this, &FunctionKeyBar::applyScale);
    // The binding comes before the first refresh so the terminal cap's state comes from the
    // current pane. applyScale() sets the layout spacing and margins that no earlier call sets.
    bindActivePane();
    applyScale();
    refreshLitCaps();
}

void FunctionKeyBar::addCap(const QString &key, const QString &title, const QString &help, std::function<void()> action)
{
    auto *cap = new FunctionKeyCap(key, title, m_scale.value(), this);
    // Names run functionKeyCap1 to functionKeyCap10 in the order the caps are added.
    cap->setObjectName(QStringLiteral("functionKeyCap") + QString::number(m_caps.size() + 1));
    // Without help text, the tooltip falls back to the title.
    setControlTooltip(cap, help.isEmpty() ? title : help, key);
    connect(cap, &FunctionKeyCap::clicked, this, std::move(action));
    layout()->addWidget(cap);
    m_caps.append(cap);
}

void FunctionKeyBar::bindActivePane()
{
    PaneModel *pane = m_state.activePane();
    // Rebinding the same pane is skipped so its connections are not duplicated. Otherwise, the old
    // pane's connections are cut before m_pane changes.
    if (pane == m_pane)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_paneConnections))
        disconnect(connection);
    m_paneConnections.clear();
    m_pane = pane;
    // With no active pane, no connections remain and the terminal cap stays unlit at the next
    // refresh.
    if (!pane)
        return;
    // The active folder changes with the active tab and with navigation.
    m_paneConnections = {
        connect(pane, &PaneModel::terminalVisibleChanged, this, &FunctionKeyBar::refreshLitCaps),
        connect(pane, &PaneModel::tabsChanged, this, &FunctionKeyBar::refreshLitCaps),
        connect(pane, &PaneModel::activeTabIDChanged, this, &FunctionKeyBar::refreshLitCaps),
    };
}

void FunctionKeyBar::refreshLitCaps()
{
    // The favourite cap's lit state, title and tooltip all follow this one flag. Its tooltip shows
    // the favoriteButton shortcut text, not the cap's key.
    const bool favorite = m_state.isActiveFolderFavorite();
    FunctionKeyCap *star = favoriteCap();
    star->setLit(favorite);
    star->setTitle(favoriteTitle(favorite));
    setControlTooltip(star, favoriteHelp(favorite), ShortcutText::text(ShortcutCommand::favoriteButton));
    // Lit only while a pane is bound and its terminal is visible. m_pane becomes null if the pane
    // is destroyed.
    terminalCap()->setLit(m_pane && m_pane->terminalVisible());
}

void FunctionKeyBar::applyScale()
{
    const qreal s = m_scale.value();
    QLayout *box = layout();
    // Spacing and padding are rounded to whole pixels for the layout, while each cap scales its
    // own fonts and lengths. The bar's updateGeometry() lets its parent read the new height.
    box->setSpacing(ViewMetrics::length(barSpacing, s));
    const int padding = ViewMetrics::length(barPadding, s);
    box->setContentsMargins(padding, padding, padding, padding);
    for (FunctionKeyCap *cap : std::as_const(m_caps))
        cap->setScale(s);
    updateGeometry();
}

void FunctionKeyBar::paintEvent(QPaintEvent *)
{
    // The bar material: the window colour, a touch translucent.
    QPainter painter(this);
    // Fills the bar with the window colour at 96% opacity; the caps paint over it.
    painter.fillRect(rect(), ViewPalette::withAlpha(palette().color(QPalette::Window), 0.96));
}
