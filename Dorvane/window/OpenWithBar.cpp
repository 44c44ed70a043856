/*
 * Shows a bar for the current selection: a prompt when nothing is selected, otherwise the item's
 * icon, name and kind, plus an "Open in …" button and a menu of other applications when the item
 * has application controls, and a Search button at the end. OpenWithBarModel supplies the item,
 * and its itemChanged signal drives showItem. InterfaceScale's valueChanged drives applyScale,
 * which resizes the fonts, margins, icons and the bar's fixed height. The applications menu is
 * rebuilt from the model's item each time it is about to show. Every button and menu action only
 * calls into AppState (openSelection, setSearchPresented) and opens nothing itself.
 */
#include "window/OpenWithBar.h"

#include "app/AppState.h"
#include "app/InterfaceScale.h"
#include "app/ShortcutText.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/FileIcon.h"
#include "pane_views/SymbolIcon.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"
#include "window/OpenWithBarModel.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// Design points, multiplied by the interface scale unless noted.
constexpr qreal rowSpacing = 6;
constexpr qreal rowFont = 11;
constexpr qreal rowPadding = 7;
// Becomes the bar's fixed height in applyScale, so the row does not grow with its contents.
constexpr qreal rowHeight = 32;
constexpr qreal promptSymbol = 14;
constexpr qreal itemIcon = 17;
constexpr qreal nameFont = 11.5;
constexpr qreal kindFont = 10.5;
// A fixed gap placed before the stretch, so a long name never runs up against the Open button.
constexpr int spacerMinimum = 8; // not scaled
constexpr qreal dividerHeight = 18;
constexpr qreal compactSpacing = 3;
constexpr qreal compactTitleFont = 10.5;
constexpr qreal compactShortcutFont = 9.5;
// Used both for the tinted pixmap and for the tool button's icon size, so the resource icon is
// never rescaled.
constexpr int menuIconSize = 14; // not scaled

// Counts how often alternativeAppIconPath's static initializer has run; alternativeAppIconLookups
// reports it.
int lookups = 0;

// A menu or button text shows "&" as a mnemonic marker; data keeps its "&".
QString literalText(QString text)
{
    // "Save & Quit" becomes "Save && Quit", so the menu shows one "&" instead of underlining the
    // next letter.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Renders the icon at the given size and device pixel ratio, then fills it with SourceIn. This
// keeps the icon's shape (its alpha) and replaces its colours with the given one. A null pixmap is
// returned untouched.
QPixmap tinted(const QIcon &icon, int size, qreal ratio, const QColor &color)
{
    QPixmap pixmap = icon.pixmap(QSize(size, size), ratio);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

} // namespace

// The Search button's label: symbol, title and key, drawn in one flat button.
class CompactActionButton : public QAbstractButton
{
public:
    CompactActionButton(const QString &title, const QString &shortcut, const QString &symbol, QWidget *parent)
        : QAbstractButton(parent)
        , m_title(title)
        , m_shortcut(shortcut)
        , m_symbol(symbol)
    {
        // NoFocus keeps keyboard focus where it was when the button is clicked.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
        // Sets the title as the button's text too, although the label is drawn by paintEvent.
        setText(title);
    }

    // updateGeometry makes the layout ask for sizeHint again at the new scale, and update
    // repaints.
    void setScale(qreal scale)
    {
        m_scale = scale;
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF title(titleFont());
        const QFontMetricsF key(shortcutFont());
        const qreal spacing = ViewMetrics::lengthF(compactSpacing, m_scale);
        const qreal symbol = ViewMetrics::lengthF(rowFont, m_scale) + 2;
        // Mirrors paintEvent: a leading spacing, the symbol, a spacing, the title, a spacing, the
        // key and a trailing spacing. That makes symbol + title + key + 4 spacings, written here
        // as the spacing after the symbol, the spacing after the title and 2 * spacing for both
        // ends.
        const qreal width = symbol + spacing + title.horizontalAdvance(m_title) + spacing
            + key.horizontalAdvance(m_shortcut) + 2 * spacing;
        // The height is the taller of the title line and the symbol, plus one spacing.
        return {int(std::ceil(width)), int(std::ceil(std::max(title.height(), symbol) + spacing))};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &pal = palette();
        // The rounded background appears only on hover (7% of the text colour) or press (14%),
        // with a 4-point corner radius at the current scale.
        if (isDown() || underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ViewPalette::withAlpha(pal.color(QPalette::Text), isDown() ? 0.14 : 0.07));
            painter.drawRoundedRect(QRectF(rect()), 4 * m_scale, 4 * m_scale);
        }
        const qreal spacing = ViewMetrics::lengthF(compactSpacing, m_scale);
        const qreal symbol = ViewMetrics::lengthF(rowFont, m_scale) + 2;
        qreal x = spacing;
        const QIcon icon = SymbolIcon::icon(m_symbol);
        if (!icon.isNull()) {
            // The symbol is tinted to the window text colour and drawn as a square centred
            // vertically. A null icon leaves its space empty, so the title still starts at the
            // same x.
            const QPixmap pixmap
                = tinted(icon, int(std::ceil(symbol)), devicePixelRatioF(), pal.color(QPalette::WindowText));
            painter.drawPixmap(QRectF(x, (height() - symbol) / 2, symbol, symbol), pixmap, QRectF(pixmap.rect()));
        }
        x += symbol + spacing;
        painter.setFont(titleFont());
        painter.setPen(pal.color(QPalette::WindowText));
        const qreal titleWidth = QFontMetricsF(titleFont()).horizontalAdvance(m_title);
        painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        x += titleWidth + spacing;
        painter.setFont(shortcutFont());
        painter.setPen(ViewPalette::secondaryText(pal));
        // The shortcut gets whatever width is left after the title, drawn in the secondary text
        // colour.
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_shortcut);
    }

    // The hover background depends on underMouse(), so entering and leaving must repaint.
    void enterEvent(QEnterEvent *event) override
    {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    QFont titleFont() const { return ViewMetrics::font(this, compactTitleFont, m_scale, QFont::Medium); }
    QFont shortcutFont() const
    {
        QFont font = ViewMetrics::monospaceFont(this, compactShortcutFont, m_scale);
        font.setWeight(QFont::Medium);
        return font;
    }

    QString m_title;
    QString m_shortcut;
    QString m_symbol;
    qreal m_scale = 1.0;
};

QString OpenWithBar::openTitle(const QString &applicationName)
{
    // An empty name gives "Open"; "Editor" gives "Open in Editor".
    return applicationName.isEmpty() ? QStringLiteral("Open") : QStringLiteral("Open in %1").arg(applicationName);
}

QString OpenWithBar::alternativeAppIconPath()
{
    // Compiled into the program, so the search ends at the first place.
    static const QString path = [] {
        ++lookups;
        const QString resource = QStringLiteral(":/icons/alternative-app.svg");
        return QFile::exists(resource) ? resource : QString();
    }();
    return path;
}

int OpenWithBar::alternativeAppIconLookups()
{
    return lookups;
}

// The model is parented to the bar, so it lives as long as the bar does.
OpenWithBar::OpenWithBar(AppState &state, InterfaceScale &scale, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_scale(scale)
    , m_model(new OpenWithBarModel(state, nullptr, this))
{
    setObjectName(QStringLiteral("openWithBar"));
    m_layout = new QHBoxLayout(this);

    m_promptIcon = new QLabel(this);
    m_promptText = new QLabel(QStringLiteral("Select a file to see its applications"), this);
    m_promptText->setTextFormat(Qt::PlainText);

    m_icon = new FileIcon(QString(), false, itemIcon, false, this);
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setObjectName(QStringLiteral("openWithItemName"));
    m_kind = new QLabel(this);
    m_kind->setTextFormat(Qt::PlainText);
    m_kind->setObjectName(QStringLiteral("openWithItemKind"));
    // Long names stay on one line and give way to the buttons.
    for (QLabel *label : {m_name, m_kind}) {
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        label->setMinimumWidth(1);
    }

    m_open = new QPushButton(this);
    m_open->setObjectName(QStringLiteral("openInDefaultApplication"));
    m_open->setFocusPolicy(Qt::NoFocus);
    m_open->setIcon(SymbolIcon::icon(QStringLiteral("arrow.up.forward.app")));
    setControlTooltip(m_open, QStringLiteral("Open in the default application"),
                      ShortcutText::keyText(ShortcutCommand::openSelection));
    // nullopt asks AppState to open the selection in its default application; menu actions pass an
    // application id instead.
    connect(m_open, &QPushButton::clicked, this, [this] { m_state.openSelection(std::nullopt); });

    m_applications = new QToolButton(this);
    m_applications->setObjectName(QStringLiteral("otherApplications"));
    m_applications->setFocusPolicy(Qt::NoFocus);
    m_applications->setAutoRaise(true);
    // InstantPopup opens the menu on any click on the button, since the button has no action of
    // its own.
    m_applications->setPopupMode(QToolButton::InstantPopup);
    m_applications->setAccessibleName(QStringLiteral("Other applications"));
    setControlTooltip(m_applications, QStringLiteral("Choose another application to open this item"));
    m_menu = new QMenu(m_applications);
    m_menu->setToolTipsVisible(true);
    m_applications->setMenu(m_menu);
    // Filling the menu on aboutToShow keeps it in step with the model's current item.
    connect(m_menu, &QMenu::aboutToShow, this, &OpenWithBar::fillMenu);

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::VLine);
    m_divider->setFrameShadow(QFrame::Plain);

    m_search = new CompactActionButton(QStringLiteral("Search"), ShortcutText::keyText(ShortcutCommand::findFiles),
                                       QStringLiteral("magnifyingglass"), this);
    m_search->setObjectName(QStringLiteral("openWithSearch"));
    setControlTooltip(m_search, QStringLiteral("Find files"), ShortcutText::keyText(ShortcutCommand::findFiles));
    // Only sets the state property; the window's presenter opens the find sheet from it.
    connect(m_search, &QAbstractButton::clicked, this, [this] { m_state.setSearchPresented(true); });

    m_layout->addWidget(m_promptIcon);
    m_layout->addWidget(m_promptText);
    m_layout->addWidget(m_icon);
    m_layout->addWidget(m_name);
    m_layout->addWidget(m_kind);
    // The fixed spacing followed by a stretch pushes the buttons to the right edge while keeping
    // at least spacerMinimum pixels before them.
    m_layout->addSpacing(spacerMinimum);
    m_layout->addStretch(1);
    m_layout->addWidget(m_open);
    m_layout->addWidget(m_applications);
    m_layout->addWidget(m_divider);
    m_layout->addWidget(m_search);

    connect(m_model, &OpenWithBarModel::itemChanged, this, &OpenWithBar::showItem);
    connect(&m_scale, &InterfaceScale::valueChanged, this, &OpenWithBar::applyScale);
    // applyScale runs first, so the fonts and icons are set before the first item is shown.
    applyScale();
    showItem();
}

QAbstractButton *OpenWithBar::searchButton() const
{
    return m_search;
}

// The prompt and the item widgets are shown in turn, never together. The Open button and the menu
// appear only when the item has application controls. Without an item, the old texts stay in the
// hidden labels.
void OpenWithBar::showItem()
{
    const std::optional<OpenWithBarModel::Item> &item = m_model->item();
    const bool hasItem = item.has_value();
    m_promptIcon->setVisible(!hasItem);
    m_promptText->setVisible(!hasItem);
    m_icon->setVisible(hasItem);
    m_name->setVisible(hasItem);
    m_kind->setVisible(hasItem);
    const bool controls = hasItem && item->hasApplicationControls;
    m_open->setVisible(controls);
    m_applications->setVisible(controls);
    if (!hasItem)
        return;
    // The icon's second argument is true exactly when the item has no application controls.
    m_icon->setItem(item->path, !item->hasApplicationControls);
    m_name->setText(item->name);
    m_kind->setText(item->kind);
    m_name->setToolTip(QString());
    if (controls) {
        const QString name = item->defaultApplication ? item->defaultApplication->name : QString();
        // The application name passes through literalText, so an "&" in it shows as itself.
        m_open->setText(literalText(openTitle(name)));
    }
}

void OpenWithBar::fillMenu()
{
    // Clearing first drops the previous item's actions. For an item without application controls,
    // the menu then stays empty.
    m_menu->clear();
    const std::optional<OpenWithBarModel::Item> &item = m_model->item();
    if (!item || !item->hasApplicationControls)
        return;
    for (const ApplicationInfo &app : item->applications) {
        QAction *action = m_menu->addAction(literalText(app.name));
        setControlTooltip(action, QStringLiteral("Open %1 in %2").arg(item->name, app.name));
        // The id is copied into the lambda, so each action opens its own application even after
        // the model's item changes.
        const QString id = app.id;
        connect(action, &QAction::triggered, this, [this, id] { m_state.openSelection(id); });
    }
}

void OpenWithBar::applyScale()
{
    const qreal s = m_scale.value();
    m_layout->setSpacing(ViewMetrics::length(rowSpacing, s));
    // Only horizontal margins: the fixed height set below decides the vertical room.
    m_layout->setContentsMargins(ViewMetrics::length(rowPadding, s), 0, ViewMetrics::length(rowPadding, s), 0);
    setFixedHeight(ViewMetrics::length(rowHeight, s));
    // The bar's base font follows the parent widget's font when there is one, so it matches its
    // surroundings.
    setFont(ViewMetrics::font(parentWidget() ? parentWidget() : this, rowFont, s));

    const QPalette &pal = palette();
    const int symbol = ViewMetrics::length(promptSymbol, s);
    const QIcon prompt = SymbolIcon::icon(QStringLiteral("rectangle.split.2x1"));
    m_promptIcon->setPixmap(prompt.isNull() ? QPixmap()
                                            : tinted(prompt, symbol, devicePixelRatioF(), ViewPalette::accent(pal)));
    m_promptIcon->setFixedSize(symbol, symbol);
    m_promptText->setFont(ViewMetrics::font(this, rowFont, s));
    // One secondary-colour palette serves both the prompt text and the kind label.
    QPalette secondary = m_promptText->palette();
    secondary.setColor(QPalette::WindowText, ViewPalette::secondaryText(pal));
    m_promptText->setPalette(secondary);

    m_icon->setIconSize(ViewMetrics::lengthF(itemIcon, s));
    m_name->setFont(ViewMetrics::font(this, nameFont, s, QFont::DemiBold));
    m_kind->setFont(ViewMetrics::font(this, kindFont, s));
    m_kind->setPalette(secondary);

    const QString iconPath = alternativeAppIconPath();
    // The resource icon is tinted at the unscaled menuIconSize. When it is missing or yields no
    // pixmap, a symbol icon is used instead at the button's own icon size.
    const QPixmap menuIcon = iconPath.isEmpty()
        ? QPixmap()
        : tinted(QIcon(iconPath), menuIconSize, devicePixelRatioF(), pal.color(QPalette::WindowText));
    if (!menuIcon.isNull()) {
        m_applications->setIcon(QIcon(menuIcon));
        m_applications->setIconSize(QSize(menuIconSize, menuIconSize));
    } else {
        m_applications->setIcon(SymbolIcon::icon(QStringLiteral("square.stack.3d.up")));
    }

    m_divider->setFixedHeight(ViewMetrics::length(dividerHeight, s));
    m_search->setScale(s);
}

void OpenWithBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole bar with the window colour at 96% opacity.
    painter.fillRect(rect(), ViewPalette::withAlpha(palette().color(QPalette::Window), 0.96));
}
