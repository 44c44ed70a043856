/*
 * Builds the main window's four menus and keeps their enabled states and the favourites title in
 * step with the application state. buildMenuBar creates the command items through addItem, which
 * attaches the table's shortcuts and help, records each item by command for action() and routes
 * its trigger to a callback on the state; that callback is skipped once the state is gone. The
 * three refresh slots are connected to the change signals of the state and of both panes, and each
 * runs once at the end of the build, so they assume the items already exist. Check for Updates and
 * About are plain actions kept outside the command table.
 */
#include "app/QuillonApp.h"

#include "app/AppState.h"
#include "app/ControlTooltipText.h"
#include "app/QuillonApplicationDelegate.h"
#include "pane_model/PaneModel.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace {

// A menu title with the function key that also runs the item: "Open  F4".
QString titleWithKey(const QString &title, ShortcutCommand command)
{
    return title + QStringLiteral("  ") + ShortcutText::keyText(command);
}

} // namespace

// The state is held through a QPointer, so items triggered after it is destroyed do nothing
// instead of touching freed memory.
QuillonApp::QuillonApp(AppState &state, QuillonApplicationDelegate *delegate, QObject *parent)
    : QObject(parent)
    , m_state(&state)
    , m_delegate(delegate)
{
}

QuillonApp::~QuillonApp() = default;

QString QuillonApp::favoriteTitle(bool isFavorite)
{
    return isFavorite ? QStringLiteral("Remove Active Folder from Favorites")
                      : QStringLiteral("Add Active Folder to Favorites");
}

QString QuillonApp::favoriteHelp(bool isFavorite)
{
    return isFavorite ? QStringLiteral("Remove the active folder from favorites")
                      : QStringLiteral("Add the active folder to favorites");
}

QAction *QuillonApp::action(ShortcutCommand command) const
{
    // Only items made by addItem are found here, keyed by the command's integer value; Check for
    // Updates and About are reached through their own getters.
    return m_actions.value(int(command), nullptr);
}

QAction *QuillonApp::addItem(QMenu *menu, ShortcutCommand command, const QString &title, const QString &help,
                             std::function<void(AppState &)> perform)
{
    auto *item = menu->addAction(title);
    // Every shortcut the table lists for the command is set on the item, and the tooltip joins the
    // help with the shortcut text.
    item->setShortcuts(ShortcutText::menuShortcuts(command));
    setControlTooltip(item, help, ShortcutText::text(command));
    // The lambda reads m_state when it is triggered rather than capturing the state, so an item
    // fired after the state is destroyed is a no-op.
    connect(item, &QAction::triggered, this, [this, perform = std::move(perform)] {
        if (AppState *state = m_state.data())
            perform(*state);
    });
    // A second item for the same command would replace the first here, leaving action() pointing
    // at the newer one.
    m_actions.insert(int(command), item);
    return item;
}

void QuillonApp::buildMenuBar(QMainWindow *window)
{
    using C = ShortcutCommand;
    AppState *state = m_state.data();
    // A null window, a state already gone or menus already built make this a no-op; a non-empty
    // m_menus is what marks a finished build.
    if (!window || !state || !m_menus.isEmpty())
        return;
    m_window = window;
    QMenuBar *bar = window->menuBar();
    const auto newMenu = [this, bar](const QString &title) {
        QMenu *menu = bar->addMenu(title);
        // Menus hide tooltips by default; turning them on shows each item's help line.
        menu->setToolTipsVisible(true);
        m_menus.append(menu);
        return menu;
    };

    QMenu *file = newMenu(QStringLiteral("File"));
    addItem(file, C::newFolder, QStringLiteral("New Folder…"), QStringLiteral("Create a folder in the active pane"),
            [](AppState &s) { s.requestNewFolder(); });
    addItem(file, C::newTab, QStringLiteral("New Tab"), QStringLiteral("Open a new tab in the active pane"),
            [](AppState &s) { s.activePane()->addTab(); });
    file->addSeparator();
    addItem(file, C::closeTab, QStringLiteral("Close Tab"), QStringLiteral("Close the active tab"),
            [](AppState &s) { s.activePane()->closeTab(s.activePane()->activeTabID()); });
    file->addSeparator();
    addItem(file, C::quit, QStringLiteral("Quit"), QStringLiteral("Quit Quillon"),
            [](AppState &) { QCoreApplication::quit(); });

    QMenu *view = newMenu(QStringLiteral("View"));
    addItem(view, C::zoomIn, QStringLiteral("Zoom In"), QStringLiteral("Make the interface larger"),
            [](AppState &s) { s.increaseInterfaceScale(); });
    addItem(view, C::zoomOut, QStringLiteral("Zoom Out"), QStringLiteral("Make the interface smaller"),
            [](AppState &s) { s.decreaseInterfaceScale(); });
    addItem(view, C::actualSize, QStringLiteral("Actual Size"),
            QStringLiteral("Reset the interface to its default size"), [](AppState &s) { s.resetInterfaceScale(); });

    QMenu *own = newMenu(QStringLiteral("Quillon"));
    // The title is picked from the favourite state at build time; refreshFavorite swaps it
    // whenever that state may have changed.
    const bool favorite = state->isActiveFolderFavorite();
    addItem(own, C::toggleFavorite, favoriteTitle(favorite), favoriteHelp(favorite),
            [](AppState &s) { s.toggleFavoriteForActiveFolder(); });
    addItem(own, C::openFavorites, QStringLiteral("Open Favorite Folders…"),
            QStringLiteral("Browse and filter favorite folders"),
            [](AppState &s) { s.setFavoritesPresentation(FavoritesPresentation::browser); });
    own->addSeparator();
    addItem(own, C::quickLook, titleWithKey(QStringLiteral("Quick Look"), C::quickLook),
            QStringLiteral("Preview the selected item"), [](AppState &s) { s.quickLookSelection(); });
    addItem(own, C::openSelection, titleWithKey(QStringLiteral("Open"), C::openSelection),
            QStringLiteral("Open the selected item"), [](AppState &s) { s.openSelection(); });
    own->addSeparator();
    addItem(own, C::copyToOtherPane, titleWithKey(QStringLiteral("Copy to Other Pane"), C::copyToOtherPane),
            QStringLiteral("Copy the selection to the other pane"), [](AppState &s) { s.copySelectionToOtherPane(); });
    addItem(own, C::moveToOtherPane, titleWithKey(QStringLiteral("Move to Other Pane"), C::moveToOtherPane),
            QStringLiteral("Move the selection to the other pane"), [](AppState &s) { s.moveSelectionToOtherPane(); });
    addItem(own, C::rename, titleWithKey(QStringLiteral("Rename…"), C::rename),
            QStringLiteral("Rename the selected item"), [](AppState &s) { s.requestRename(); });
    addItem(own, C::moveToTrash, titleWithKey(QStringLiteral("Move to Trash"), C::moveToTrash),
            QStringLiteral("Move the selection to the Trash"), [](AppState &s) { s.requestTrash(); });
    own->addSeparator();
    addItem(own, C::findFiles, QStringLiteral("Find Files…"), QStringLiteral("Find files in the active location"),
            [](AppState &s) { s.setSearchPresented(true); });
    addItem(own, C::toggleTerminal, titleWithKey(QStringLiteral("Toggle Terminal"), C::toggleTerminal),
            QStringLiteral("Show or hide the active pane's terminal"),
            [](AppState &s) { s.activePane()->toggleTerminal(); });
    addItem(own, C::switchPane, titleWithKey(QStringLiteral("Switch Active Pane"), C::switchPane),
            QStringLiteral("Switch the active pane"), [](AppState &s) { s.switchPane(); });
    own->addSeparator();
    addItem(own, C::reload, QStringLiteral("Reload"), QStringLiteral("Reload the active folder"),
            [](AppState &s) { s.activePane()->reload(); });
    addItem(own, C::calculateFolderSizes, QStringLiteral("Calculate Folder Sizes"),
            QStringLiteral("Calculate folder sizes in the active tab"), [](AppState &s) {
                s.activePane()->calculateFolderSizesForTab({.forceRefresh = true, .rememberForTab = true});
            });
    addItem(own, C::showHiddenFiles, QStringLiteral("Show Hidden Files"), QStringLiteral("Show or hide hidden files"),
            [](AppState &s) {
                PaneModel *pane = s.activePane();
                // The flag flips first and the reload follows, so the listing is rebuilt under the
                // new setting.
                pane->setShowHidden(!pane->showHidden());
                pane->reload();
            });
    own->addSeparator();
    QAction *settings = addItem(own, C::settings, QStringLiteral("Settings…"),
                                QStringLiteral("Change Quillon's settings"), [this](AppState &) {
                                    if (m_settingsOpener)
                                        m_settingsOpener();
                                });
    // Disabled while no opener is set; setSettingsOpener enables it later.
    settings->setEnabled(bool(m_settingsOpener));

    QMenu *help = newMenu(QStringLiteral("Help"));
    addItem(help, C::keyboardShortcuts, QStringLiteral("Keyboard Shortcuts…"),
            QStringLiteral("Show the keyboard shortcut guide"),
            [](AppState &s) { s.setShortcutGuidePresentation(ShortcutGuidePresentation::reference); });
    help->addSeparator();
    // Not made through addItem, so it has no shortcut from the table and no entry in m_actions.
    m_checkForUpdates = help->addAction(QStringLiteral("Check for Updates…"));
    setControlTooltip(m_checkForUpdates, QStringLiteral("Check for Quillon updates"));
    connect(m_checkForUpdates, &QAction::triggered, this, [this] {
        if (m_delegate)
            m_delegate->checkForUpdates(nullptr);
    });
    // Enabled only when a delegate was given; the trigger checks the QPointer again because the
    // delegate may be destroyed after the build.
    m_checkForUpdates->setEnabled(m_delegate != nullptr);
    m_about = help->addAction(QStringLiteral("About Quillon"));
    setControlTooltip(m_about, QStringLiteral("Show information about Quillon"));
    connect(m_about, &QAction::triggered, this, &QuillonApp::showAbout);

    // Kept current through the narrow signals. Both panes are watched, so
    // nothing needs re-binding when the active side changes; a cursor move,
    // a selection or a listing's rows touch none of these.
    connect(state, &AppState::interfaceScaleChanged, this, &QuillonApp::refreshScale);
    connect(state, &AppState::favoriteFoldersChanged, this, &QuillonApp::refreshFavorite);
    connect(state, &AppState::activeSideChanged, this, &QuillonApp::refreshFavorite);
    connect(state, &AppState::activeSideChanged, this, &QuillonApp::refreshFolderSizes);
    for (PaneModel *pane : {state->leftPane(), state->rightPane()}) {
        connect(pane, &PaneModel::tabsChanged, this, &QuillonApp::refreshFavorite);
        connect(pane, &PaneModel::activeTabIDChanged, this, &QuillonApp::refreshFavorite);
        connect(pane, &PaneModel::isLoadingChanged, this, &QuillonApp::refreshFolderSizes);
        connect(pane, &PaneModel::isCalculatingFolderSizesChanged, this, &QuillonApp::refreshFolderSizes);
    }
    // Signals fire only on later changes, so each refresh runs once here to set the initial
    // states, which raises refreshCount by three.
    refreshScale();
    refreshFavorite();
    refreshFolderSizes();
}

void QuillonApp::setSettingsOpener(std::function<void()> opener)
{
    m_settingsOpener = std::move(opener);
    // Before buildMenuBar there is no Settings item yet, so the opener is only stored, and the
    // build reads it when it creates the item.
    if (QAction *settings = action(ShortcutCommand::settings))
        settings->setEnabled(bool(m_settingsOpener));
}

void QuillonApp::refreshScale()
{
    const AppState *state = m_state.data();
    if (!state)
        return;
    // refreshCount rises on every call that finds the state alive, even when nothing on screen
    // changes.
    ++m_refreshCount;
    // The items are looked up without a null check, so this slot relies on buildMenuBar having
    // created them before connecting it.
    action(ShortcutCommand::zoomIn)->setEnabled(state->canIncreaseInterfaceScale());
    action(ShortcutCommand::zoomOut)->setEnabled(state->canDecreaseInterfaceScale());
    action(ShortcutCommand::actualSize)->setEnabled(state->canResetInterfaceScale());
}

void QuillonApp::refreshFavorite()
{
    const AppState *state = m_state.data();
    if (!state)
        return;
    ++m_refreshCount;
    const bool favorite = state->isActiveFolderFavorite();
    QAction *item = action(ShortcutCommand::toggleFavorite);
    const QString title = favoriteTitle(favorite);
    // Returning when the text already matches skips resetting the tooltip; e.g. switching sides
    // between two favourite folders keeps "Remove Active Folder from Favorites" and changes
    // nothing.
    if (item->text() == title)
        return;
    item->setText(title);
    // The tooltip is rebuilt with the help for the new state, so the title and the help always
    // match.
    setControlTooltip(item, favoriteHelp(favorite), ShortcutText::text(ShortcutCommand::toggleFavorite));
}

void QuillonApp::refreshFolderSizes()
{
    const AppState *state = m_state.data();
    if (!state)
        return;
    ++m_refreshCount;
    const PaneModel *pane = state->activePane();
    // Disabled while the active pane is loading or already calculating. Both panes are watched, so
    // a change in the inactive pane also lands here, but only the active pane is read.
    action(ShortcutCommand::calculateFolderSizes)->setEnabled(!pane->isLoading() && !pane->isCalculatingFolderSizes());
}

void QuillonApp::showAbout()
{
    // Parented to the main window while it lives; once the window is gone the QPointer is null and
    // the box has no parent.
    auto *box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About Quillon"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Quillon"));
    QString about = QStringLiteral("A keyboard-driven two-pane file manager.");
#ifdef QUILLON_VERSION
    // The version line appears only when the build defines the version macro.
    about += QStringLiteral("\nVersion ") + QStringLiteral(QUILLON_VERSION);
#endif
    box->setInformativeText(about);
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box->setStandardButtons(QMessageBox::Close);
    // open() shows the box window-modal and returns at once; WA_DeleteOnClose frees it after
    // Close.
    box->open();
}

#include "moc_QuillonApp.cpp"
