/*
 * Builds the pane's navigation row and keeps each control in step with the PaneModel it is given.
 * Clicks and menu actions call the model directly. Model signals come back through showModelState
 * (enabled, checked and visible states), updateLocation (the path field's text) and
 * settleSubmittedPath (the end of a typed-path wait). The places and sort menus are emptied and
 * refilled each time they are about to show, so they reflect the model at that moment. applyScale
 * sizes fonts, icons and spacing from InterfaceScale, once in the constructor and again on each
 * scale change.
 */
#include "pane_views/LocationBar.h"

#include "app/InterfaceScale.h"
#include "app/ShortcutText.h"
#include "pane_model/FileSort.h"
#include "pane_model/PaneModel.h"
#include "pane_model/PaneTab.h"
#include "pane_views/BusyIndicator.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/GridIconSizeControl.h"
#include "pane_views/PlacesProvider.h"
#include "pane_views/SymbolIcon.h"
#include "pane_views/ViewMetrics.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QStackedLayout>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace {

// Lengths in points at scale 1; applyScale turns them into pixels with ViewMetrics::length and the
// current scale.
constexpr qreal spacing = 3;
constexpr qreal horizontalPadding = 4;
constexpr qreal verticalPadding = 2;
constexpr qreal fontSize = 11;
constexpr qreal pickerWidth = 56;

QToolButton *makeButton(QWidget *parent, const QString &symbol, const QString &fallbackText, const char *name)
{
    QToolButton *button = SymbolIcon::toolButton(symbol, fallbackText, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Menu texts built from data keep their "&" as written.
QString menuText(QString text)
{
    // Doubling each "&" stops QMenu from reading it as a mnemonic marker, so a place titled "R&D"
    // is shown as "R&D" and no letter is underlined.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

LocationBar::LocationBar(PaneModel &model, InterfaceScale &scale, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_scale(scale)
{
    setObjectName(QStringLiteral("locationBar"));
    m_layout = new QHBoxLayout(this);

    // The buttons' enabled and checked states are not set here; showModelState sets them at the
    // end of the constructor and on each model signal.
    m_back = makeButton(this, QStringLiteral("chevron.left"), QStringLiteral("‹"), "backButton");
    setControlTooltip(m_back, QStringLiteral("Go back"), ShortcutText::text(ShortcutCommand::goBack));
    connect(m_back, &QToolButton::clicked, this, [this] { m_model.goBack(); });
    m_forward = makeButton(this, QStringLiteral("chevron.right"), QStringLiteral("›"), "forwardButton");
    setControlTooltip(m_forward, QStringLiteral("Go forward"), ShortcutText::text(ShortcutCommand::goForward));
    connect(m_forward, &QToolButton::clicked, this, [this] { m_model.goForward(); });
    m_up = makeButton(this, QStringLiteral("arrow.up"), QStringLiteral("↑"), "upButton");
    setControlTooltip(m_up, QStringLiteral("Open the parent folder"), ShortcutText::text(ShortcutCommand::goUp));
    connect(m_up, &QToolButton::clicked, this, [this] { m_model.goUp(); });

    m_places = makeButton(this, QStringLiteral("externaldrive"), QStringLiteral("Places"), "placesButton");
    // InstantPopup opens the menu on a plain click, because the button has no action of its own.
    m_places->setPopupMode(QToolButton::InstantPopup);
    m_placesMenu = new QMenu(m_places);
    m_placesMenu->setToolTipsVisible(true);
    m_places->setMenu(m_placesMenu);
    setControlTooltip(m_places, QStringLiteral("Choose a favorite folder or mounted volume"));
    // Built when it opens: never cached, never a call that can wait on a mount.
    connect(m_placesMenu, &QMenu::aboutToShow, this, &LocationBar::rebuildPlacesMenu);

    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("pathField"));
    m_path->setPlaceholderText(QStringLiteral("Path"));
    // Only a click gives the field focus; Tab does not move into it.
    m_path->setFocusPolicy(Qt::ClickFocus);
    setControlTooltip(m_path, QStringLiteral("Enter a folder path to open"),
                      ShortcutText::text(ShortcutCommand::confirm));
    connect(m_path, &QLineEdit::returnPressed, this, &LocationBar::submitPath);

    m_reload = makeButton(this, QStringLiteral("arrow.clockwise"), QStringLiteral("⟳"), "reloadButton");
    setControlTooltip(m_reload, QStringLiteral("Reload this folder"), ShortcutText::text(ShortcutCommand::reload));
    connect(m_reload, &QToolButton::clicked, this, [this] { m_model.reload(std::nullopt); });

    // The sizes button and a busy indicator share one slot in a stacked layout that shows one of
    // them at a time, so the slot keeps its place in the row while a calculation runs.
    auto *sizesHolder = new QWidget(this);
    auto *sizesStack = new QStackedLayout(sizesHolder);
    sizesStack->setStackingMode(QStackedLayout::StackOne);
    m_sizes = makeButton(sizesHolder, QStringLiteral("ruler"), QStringLiteral("Sizes"), "folderSizeButton");
    m_sizes->setCheckable(true);
    setControlTooltip(m_sizes, QStringLiteral("Calculate folder sizes for this tab"),
                      ShortcutText::text(ShortcutCommand::calculateFolderSizes));
    connect(m_sizes, &QToolButton::clicked, this, [this] {
        m_model.calculateFolderSizesForTab({.forceRefresh = true, .rememberForTab = true});
        // The click has already toggled the checkable button's own check, so showModelState at
        // once puts its check, enabled state and busy indicator back in line with the model.
        showModelState();
    });
    m_sizesBusy = new BusyIndicator(m_scale, sizesHolder);
    sizesStack->addWidget(m_sizes);
    sizesStack->addWidget(m_sizesBusy);

    m_hidden = makeButton(this, QStringLiteral("eye.slash"), QStringLiteral("Hidden"), "hiddenFilesButton");
    m_hidden->setCheckable(true);
    connect(m_hidden, &QToolButton::clicked, this, [this] {
        // The new value comes from the model, not from the button's check. The reload then lists
        // the folder again so hidden entries appear or go, and showHiddenChanged resets the
        // button.
        m_model.setShowHidden(!m_model.showHidden());
        m_model.reload(std::nullopt);
    });

    auto *picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("viewModePicker"));
    auto *pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    m_list = makeButton(picker, QStringLiteral("list.bullet"), QStringLiteral("List"), "listButton");
    m_grid = makeButton(picker, QStringLiteral("square.grid.2x2"), QStringLiteral("Icons"), "gridButton");
    // A QButtonGroup is exclusive by default, so checking one of the two buttons unchecks the
    // other; showModelState still sets both from the model's view mode.
    auto *group = new QButtonGroup(picker);
    for (QToolButton *button : {m_list, m_grid}) {
        button->setCheckable(true);
        group->addButton(button);
        pickerLayout->addWidget(button);
    }
    setControlTooltip(m_list, QStringLiteral("Show files in a list"), ShortcutText::text(ShortcutCommand::listView));
    setControlTooltip(m_grid, QStringLiteral("Show files as icons"), ShortcutText::text(ShortcutCommand::gridView));
    setControlTooltip(picker, QStringLiteral("Switch between list and icon views"),
                      ShortcutText::text(ShortcutCommand::viewModeChoice));
    connect(m_list, &QToolButton::clicked, this, [this] { m_model.setViewMode(PaneViewMode::list); });
    connect(m_grid, &QToolButton::clicked, this, [this] { m_model.setViewMode(PaneViewMode::grid); });

    m_sort = makeButton(this, QStringLiteral("arrow.up.arrow.down"), QStringLiteral("Sort"), "sortButton");
    m_sort->setAccessibleName(QStringLiteral("Sort Icons"));
    m_sort->setPopupMode(QToolButton::InstantPopup);
    m_sortMenu = new QMenu(m_sort);
    m_sortMenu->setToolTipsVisible(true);
    m_sort->setMenu(m_sortMenu);
    setControlTooltip(m_sort, QStringLiteral("Choose how icons are sorted"));
    connect(m_sortMenu, &QMenu::aboutToShow, this, &LocationBar::rebuildSortMenu);

    m_iconSize = new GridIconSizeControl(m_model, m_scale, this);
    m_iconSize->slider()->setObjectName(QStringLiteral("iconSizeSlider"));

    for (QWidget *widget : std::initializer_list<QWidget *>{m_back, m_forward, m_up, m_places})
        m_layout->addWidget(widget);
    // Stretch 1 gives the path field all the spare width; every other control keeps its size hint.
    m_layout->addWidget(m_path, 1);
    for (QWidget *widget :
         std::initializer_list<QWidget *>{m_reload, sizesHolder, m_hidden, picker, m_sort, m_iconSize})
        m_layout->addWidget(widget);

    for (auto signal : {&PaneModel::tabsChanged, &PaneModel::activeTabIDChanged})
        connect(&m_model, signal, this, &LocationBar::updateLocation);
    // The pane stops loading when a typed path has answered; the message it
    // leaves may be the one shown before, which is no change to announce.
    for (auto signal : {&PaneModel::errorMessageChanged, &PaneModel::isLoadingChanged})
        connect(&m_model, signal, this, &LocationBar::settleSubmittedPath);
    // tabsChanged and activeTabIDChanged reach both updateLocation and showModelState, and
    // updateLocation was connected first, so it runs first.
    for (auto signal : {&PaneModel::tabsChanged, &PaneModel::activeTabIDChanged, &PaneModel::isLoadingChanged,
                        &PaneModel::isCalculatingFolderSizesChanged, &PaneModel::folderSizeChoiceChanged,
                        &PaneModel::showHiddenChanged, &PaneModel::viewModeChanged, &PaneModel::ascendingChanged})
        connect(&m_model, signal, this, &LocationBar::showModelState);
    connect(&m_scale, &InterfaceScale::valueChanged, this, &LocationBar::applyScale);

    // m_location starts at the active tab's folder, so a later updateLocation for the same folder
    // leaves the field's text alone.
    m_location = m_model.activeTab().location;
    m_path->setText(m_location);
    applyScale();
    showModelState();
}

QSlider *LocationBar::iconSizeSlider() const
{
    return m_iconSize->slider();
}

void LocationBar::updateLocation()
{
    // Example: two tabs are both at the same folder. Switching between them finds location equal
    // to m_location with no typed path pending, so the field keeps its text.
    const QString location = m_model.activeTab().location;
    // Opening the folder already shown changes no location; the field still
    // shows the standardized path after a success.
    if (location == m_location && !std::exchange(m_awaitingSubmittedPath, false))
        return; // another tab at the same folder keeps what is typed
    // Reached when the folder changed or when a typed path was pending: the field is rewritten
    // with the model's location, so a typed "~/docs" is replaced by the path the tab now holds.
    m_location = location;
    m_path->setText(location);
}

void LocationBar::showModelState()
{
    const PaneTab &tab = m_model.activeTab();
    // Back is enabled from history index 1 upward. Forward is asked of the model, and Up is
    // disabled only at exactly "/".
    m_back->setEnabled(tab.historyIndex >= 1);
    m_forward->setEnabled(m_model.canGoForward());
    m_up->setEnabled(tab.location != QLatin1String("/"));

    const bool calculating = m_model.isCalculatingFolderSizes();
    // No size calculation can start while the folder loads or while one runs. The check shows
    // whether the active tab has folder sizes turned on, not whether a calculation is running.
    m_sizes->setEnabled(!m_model.isLoading() && !calculating);
    m_sizes->setChecked(m_model.folderSizesEnabledForActiveTab());
    // m_sizes has sizesHolder as its parent, and that widget's layout is the QStackedLayout made
    // in the constructor; the cast depends on that parenting.
    static_cast<QStackedLayout *>(m_sizes->parentWidget()->layout())
        ->setCurrentWidget(calculating ? static_cast<QWidget *>(m_sizesBusy) : m_sizes);

    const bool showHidden = m_model.showHidden();
    m_hidden->setChecked(showHidden);
    // The icon shows the current state (the open eye while hidden files are shown), while the
    // tooltip names what a click would do.
    SymbolIcon::setOnButton(m_hidden, showHidden ? QStringLiteral("eye") : QStringLiteral("eye.slash"),
                            QStringLiteral("Hidden"));
    setControlTooltip(m_hidden,
                      (showHidden ? QStringLiteral("Hide") : QStringLiteral("Show")) + QStringLiteral(" hidden files"),
                      ShortcutText::text(ShortcutCommand::showHiddenFiles));

    const bool grid = m_model.viewMode() == PaneViewMode::grid;
    m_list->setChecked(!grid);
    m_grid->setChecked(grid);
    // Sorting and icon size apply only to the grid, so list mode hides both.
    m_sort->setVisible(grid);
    m_iconSize->setVisible(grid);
    SymbolIcon::setOnButton(m_sort,
                            m_model.ascending() ? QStringLiteral("arrow.up.arrow.down")
                                                : QStringLiteral("arrow.down.arrow.up"),
                            QStringLiteral("Sort"));
}

void LocationBar::rebuildPlacesMenu()
{
    // clear() deletes the old actions and their connections, so opening the menu again and again
    // does not pile up handlers.
    m_placesMenu->clear();
    auto add = [this](const PlacesProvider::Place &place) {
        QAction *action = m_placesMenu->addAction(menuText(place.title));
        setControlTooltip(action, place.help);
        // The path is copied into the lambda, so the action does not depend on the Place after the
        // provider's list is gone.
        const QString path = place.path;
        connect(action, &QAction::triggered, this, [this, path] { m_model.navigate(path, true, std::nullopt); });
    };
    for (const PlacesProvider::Place &place : PlacesProvider::folders())
        add(place);
    // Favorite folders come first, then a separator, then mounted volumes.
    m_placesMenu->addSeparator();
    for (const PlacesProvider::Place &place : PlacesProvider::volumes())
        add(place);
}

void LocationBar::rebuildSortMenu()
{
    m_sortMenu->clear();
    const bool ascending = m_model.ascending();
    // Each sort gets one action titled by its raw value; only the sort in use carries an arrow,
    // pointing up for ascending and down for descending.
    for (const FileSort sort : allFileSorts()) {
        const QString title = rawValue(sort);
        QAction *action = m_sortMenu->addAction(title);
        if (sort == m_model.sort())
            action->setIcon(SymbolIcon::icon(ascending ? QStringLiteral("arrow.up") : QStringLiteral("arrow.down")));
        setControlTooltip(action, QStringLiteral("Sort icons by ") + title);
        connect(action, &QAction::triggered, this, [this, sort] {
            // Choosing the sort already in use flips its direction; any other sort is passed to
            // setSortOrder.
            if (sort == m_model.sort())
                m_model.setAscending(!m_model.ascending());
            else
                m_model.setSortOrder(sort, true);
        });
    }
    m_sortMenu->addSeparator();
    // The direction entry names and draws the order a click would give, which is the opposite of
    // the current one.
    QAction *direction = m_sortMenu->addAction(ascending ? QStringLiteral("Use Descending Order")
                                                         : QStringLiteral("Use Ascending Order"));
    direction->setIcon(SymbolIcon::icon(ascending ? QStringLiteral("arrow.down") : QStringLiteral("arrow.up")));
    setControlTooltip(direction,
                      ascending ? QStringLiteral("Sort icons in descending order")
                                : QStringLiteral("Sort icons in ascending order"));
    connect(direction, &QAction::triggered, this, [this] { m_model.setAscending(!m_model.ascending()); });
}

void LocationBar::submitPath()
{
    // As typed, no trimming. Expanded and checked off the GUI thread: the
    // field keeps the text until the folder has answered.
    m_awaitingSubmittedPath = true;
    m_model.navigateToTypedPath(m_path->text());
    settleSubmittedPath(); // a text that names no folder is refused at once
}

void LocationBar::settleSubmittedPath()
{
    // Runs right after submitPath and on errorMessageChanged and isLoadingChanged; while the model
    // still has a navigation pending, it waits for a later signal.
    if (!m_awaitingSubmittedPath || m_model.isNavigationPending())
        return;
    // Example: a text that names no folder sets an error at once, so submitPath's own call clears
    // the flag and the typed text stays. A valid folder returns here once navigation settles, and
    // updateLocation rewrites the field.
    if (m_model.errorMessage())
        m_awaitingSubmittedPath = false; // the typed path did not open: the text stays
    else
        updateLocation(); // also the folder already shown, which changes no tab
}

void LocationBar::applyScale()
{
    // Example: at scale 1.5 the spacing is ViewMetrics::length(3, 1.5), and the icons are 14
    // points (11 + 3) scaled by 1.5.
    const double s = m_scale.value();
    m_layout->setSpacing(ViewMetrics::length(spacing, s));
    m_layout->setContentsMargins(ViewMetrics::length(horizontalPadding, s), ViewMetrics::length(verticalPadding, s),
                                 ViewMetrics::length(horizontalPadding, s), ViewMetrics::length(verticalPadding, s));
    const QFont font = ViewMetrics::font(this, fontSize, s);
    const int iconSize = ViewMetrics::length(fontSize + 3, s);
    // The icon size control and the busy indicator are not in this list; each was given m_scale
    // when it was built.
    for (QToolButton *button :
         {m_back, m_forward, m_up, m_places, m_reload, m_sizes, m_hidden, m_list, m_grid, m_sort}) {
        button->setFont(font);
        button->setIconSize(QSize(iconSize, iconSize));
    }
    // The path field uses a monospace font at the same size as the buttons.
    m_path->setFont(ViewMetrics::monospaceFont(this, fontSize, s));
    // 56 points wide, or wider where the theme's buttons need it.
    m_list->parentWidget()->setMinimumWidth(
        std::max(ViewMetrics::length(pickerWidth, s), m_list->sizeHint().width() + m_grid->sizeHint().width()));
}

#include "moc_LocationBar.cpp"
