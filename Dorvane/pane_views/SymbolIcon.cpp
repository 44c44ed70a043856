/*
 * Resolves the views' own symbol names to icons from the desktop's icon theme and puts them on
 * buttons. A symbol maps through table() to freedesktop names, which icon() tries in order, and
 * the result is memoised per symbol. setOnButton() and toolButton() build on icon() and fall back
 * to text when no icon resolves. installFallbackTheme() has to run before the first icon() call,
 * because an icon looked up earlier stays in the cache and does not follow a later theme change.
 */
#include "pane_views/SymbolIcon.h"

#include <QHash>
#include <QToolButton>

namespace SymbolIcon {

namespace {

// Built on the first call as a function-local static. The order inside each list matters, since
// icon() stops at the first name the theme has; a symbol missing from the table gets no names at
// all.
const QHash<QString, QStringList> &table()
{
    // Symbol name -> freedesktop names (the standard icon names first, then
    // names Adwaita ships).
    static const QHash<QString, QStringList> names = {
        {QStringLiteral("folder"), {QStringLiteral("folder")}},
        {QStringLiteral("folder.badge.questionmark"),
         {QStringLiteral("folder-visiting"), QStringLiteral("dialog-question")}},
        {QStringLiteral("lock.shield"), {QStringLiteral("changes-prevent"), QStringLiteral("security-high")}},
        {QStringLiteral("magnifyingglass"), {QStringLiteral("system-search"), QStringLiteral("edit-find")}},
        {QStringLiteral("text.magnifyingglass"), {QStringLiteral("edit-find"), QStringLiteral("system-search")}},
        {QStringLiteral("exclamationmark.magnifyingglass"),
         {QStringLiteral("edit-find"), QStringLiteral("dialog-warning")}},
        {QStringLiteral("exclamationmark.triangle"), {QStringLiteral("dialog-warning")}},
        {QStringLiteral("info.circle"), {QStringLiteral("dialog-information")}},
        {QStringLiteral("hourglass"), {QStringLiteral("content-loading"), QStringLiteral("appointment-soon")}},
        {QStringLiteral("xmark"), {QStringLiteral("window-close")}},
        {QStringLiteral("xmark.circle.fill"), {QStringLiteral("edit-clear")}},
        {QStringLiteral("line.3.horizontal.decrease.circle"),
         {QStringLiteral("view-filter"), QStringLiteral("edit-find")}},
        {QStringLiteral("line.3.horizontal.decrease.circle.fill"),
         {QStringLiteral("view-filter"), QStringLiteral("edit-find")}},
        {QStringLiteral("arrow.up"), {QStringLiteral("go-up")}},
        {QStringLiteral("arrow.down"), {QStringLiteral("go-down")}},
        {QStringLiteral("arrow.clockwise"), {QStringLiteral("view-refresh")}},
        {QStringLiteral("arrow.up.arrow.down"), {QStringLiteral("view-sort-ascending")}},
        {QStringLiteral("arrow.down.arrow.up"), {QStringLiteral("view-sort-descending")}},
        {QStringLiteral("arrow.up.forward.app"), {QStringLiteral("document-open"), QStringLiteral("system-run")}},
        {QStringLiteral("chevron.left"), {QStringLiteral("go-previous")}},
        {QStringLiteral("chevron.right"), {QStringLiteral("go-next")}},
        {QStringLiteral("chevron.up"), {QStringLiteral("pan-up"), QStringLiteral("go-up")}},
        {QStringLiteral("chevron.down"), {QStringLiteral("pan-down"), QStringLiteral("go-down")}},
        {QStringLiteral("list.bullet"), {QStringLiteral("view-list")}},
        {QStringLiteral("square.grid.2x2"), {QStringLiteral("view-grid")}},
        {QStringLiteral("square.grid.3x3"), {QStringLiteral("view-app-grid"), QStringLiteral("view-grid")}},
        {QStringLiteral("rectangle.split.2x1"), {QStringLiteral("view-dual")}},
        {QStringLiteral("rectangle.3.group"), {QStringLiteral("view-grid")}},
        {QStringLiteral("square.stack.3d.up"), {QStringLiteral("view-paged"), QStringLiteral("edit-copy")}},
        {QStringLiteral("terminal"), {QStringLiteral("utilities-terminal")}},
        {QStringLiteral("plus"), {QStringLiteral("list-add")}},
        {QStringLiteral("star"), {QStringLiteral("non-starred")}},
        {QStringLiteral("star.fill"), {QStringLiteral("starred")}},
        {QStringLiteral("star.slash"), {QStringLiteral("non-starred")}},
        {QStringLiteral("star.square.on.square.fill"), {QStringLiteral("starred")}},
        {QStringLiteral("eye"), {QStringLiteral("view-reveal")}},
        {QStringLiteral("eye.slash"), {QStringLiteral("view-conceal")}},
        {QStringLiteral("externaldrive"), {QStringLiteral("drive-harddisk")}},
        {QStringLiteral("ruler"), {QStringLiteral("zoom-fit-best"), QStringLiteral("view-fullscreen")}},
        {QStringLiteral("gearshape"), {QStringLiteral("preferences-system"), QStringLiteral("emblem-system")}},
        {QStringLiteral("doc"), {QStringLiteral("text-x-generic")}},
        {QStringLiteral("photo"), {QStringLiteral("image-x-generic")}},
    };
    return names;
}

} // namespace

void installFallbackTheme()
{
    const QString adwaita = QStringLiteral("Adwaita");
    // The fallback theme is searched when the current theme lacks a name, so Adwaita fills gaps
    // even under another desktop theme.
    QIcon::setFallbackThemeName(adwaita);
    const QString current = QIcon::themeName();
    // A set theme other than hicolor is kept as it is. An empty name or hicolor, the freedesktop
    // base theme that holds few icons, is replaced by Adwaita outright.
    if (current.isEmpty() || current == QStringLiteral("hicolor"))
        QIcon::setThemeName(adwaita);
}

QStringList themeNames(const QString &symbol)
{
    // value() on a missing key gives an empty list, so icon() tries nothing for it and returns a
    // null icon.
    return table().value(symbol);
}

QIcon icon(const QString &symbol)
{
    // A symbol's icons are looked up once; the theme does not change while
    // the application runs.
    static QHash<QString, QIcon> cache;
    const auto cached = cache.constFind(symbol);
    if (cached != cache.constEnd())
        return *cached;
    QIcon result;
    for (const QString &name : themeNames(symbol)) {
        // For each name the symbolic variant is tried before the plain one, and only then the next
        // name. For "chevron.up" the order is pan-up-symbolic, pan-up, go-up-symbolic, go-up, so
        // an earlier name's plain icon beats a later name's symbolic one.
        const QString symbolic = name + QStringLiteral("-symbolic");
        if (QIcon::hasThemeIcon(symbolic)) {
            result = QIcon::fromTheme(symbolic);
            break;
        }
        if (QIcon::hasThemeIcon(name)) {
            result = QIcon::fromTheme(name);
            break;
        }
    }
    // Stored whether found or null; the cache only grows, by one entry per distinct symbol asked
    // for.
    cache.insert(symbol, result);
    return result;
}

void setOnButton(QAbstractButton *button, const QString &symbol, const QString &fallbackText)
{
    const QIcon symbolIcon = icon(symbol);
    button->setIcon(symbolIcon);
    // The text is cleared when there is an icon, so the button shows the icon alone; it shows the
    // fallback text only for a null icon.
    button->setText(symbolIcon.isNull() ? fallbackText : QString());
}

QToolButton *toolButton(const QString &symbol, const QString &fallbackText, QWidget *parent)
{
    // The parent owns the button through Qt's object tree; callers do not delete it.
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    // A press on these buttons leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    setOnButton(button, symbol, fallbackText);
    return button;
}

} // namespace SymbolIcon
