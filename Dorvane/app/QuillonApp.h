#pragma once

#include "app/ShortcutText.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class AppState;
class QAction;
class QMainWindow;
class QMenu;
class QuillonApplicationDelegate;

// The menu bar of the main window: File, View, Quillon and Help. Every item
// ends in one command of the state or of its active pane, a write of one of
// the state's presentation properties, or the delegate's update check; the
// menu bar keeps no state of its own.
//
// Items carry explicit key sequences from the shortcut table and a help
// text with the shortcut line. Enabled states and the favourites title are
// kept current as the state changes, through the narrow change signals only
// (the interface scale, the favourites, the active side, each pane's tabs,
// loading and folder-size state), never per cursor move; they are current
// before a menu opens, so a disabled item's shortcut does nothing.
//
// The keyboard monitor sees every key before these shortcuts and keeps the
// keys it acts on (Ctrl+Return and Ctrl+Backspace while nothing is edited).
class QuillonApp : public QObject
{
    Q_OBJECT
public:
    // `delegate` may be null (no "Check for Updates…" target).
    QuillonApp(AppState &state, QuillonApplicationDelegate *delegate, QObject *parent = nullptr);
    ~QuillonApp() override;

    // Builds the menus into the window's menu bar. Call once.
    void buildMenuBar(QMainWindow *window);

    // What "Settings…" does; the item is disabled while there is none.
    void setSettingsOpener(std::function<void()> opener);

    // The item of a command (the Ctrl shortcuts of the menus, Settings… and
    // Quit included), or null when the menu bar has none for it.
    QAction *action(ShortcutCommand command) const;
    QAction *checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction *aboutAction() const { return m_about; }
    QList<QMenu *> menus() const { return m_menus; }

    // How often the enabled states and titles were brought up to date.
    int refreshCount() const { return m_refreshCount; }

    // The texts of the favourites item for either state.
    static QString favoriteTitle(bool isFavorite);
    static QString favoriteHelp(bool isFavorite);

private:
    QAction *addItem(QMenu *menu, ShortcutCommand command, const QString &title, const QString &help,
                     std::function<void(AppState &)> perform);
    void refreshScale();
    void refreshFavorite();
    void refreshFolderSizes();
    void showAbout();

    QPointer<AppState> m_state;
    QPointer<QuillonApplicationDelegate> m_delegate;
    QPointer<QMainWindow> m_window;
    QList<QMenu *> m_menus;
    QHash<int, QAction *> m_actions;
    QAction *m_checkForUpdates = nullptr;
    QAction *m_about = nullptr;
    std::function<void()> m_settingsOpener;
    int m_refreshCount = 0;
};
