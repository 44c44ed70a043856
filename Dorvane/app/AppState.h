#pragma once

#include "app/AppNotice.h"
#include "app/FileOperationKind.h"
#include "app/NamingPrompt.h"
#include "app/OpenWithService.h"
#include "app/ShortcutGuidePresentation.h"
#include "pane_model/FavoriteFolder.h"
#include "pane_model/FavoritesPresentation.h"
#include "pane_model/FileItem.h"
#include "pane_model/PaneSide.h"
#include "pane_model/TabDragPayload.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class ApplicationOpenCoordinator;
class FolderSizeService;
class OperationCenter;
struct OperationOutcome;
class PaneModel;
class UserDefaults;

// The one state object of the application: both panes, the file-operation
// registry, which side is active, the favourites, the interface scale, the
// automatic folder-size preference and the presentation state of every
// sheet, alert and dialog of the main window, with the commands that act on
// the selection, the favourites, the scale and the two panes together.
//
// Lives on the GUI thread. Every published property has its own change
// signal, emitted on every write (the interface scale only when it changes);
// changed() is emitted with each of them. The panes and the operation center
// announce their own changes: a view observes the one it shows.
//
// No command fails towards its caller: a problem becomes a `notice`.
// Everything it keeps between runs lives in the defaults given at creation:
//   "workspaceSession.v1"  the tabs of both panes and the active side (JSON),
//                          stored after every tab change a pane reports and
//                          every change of the active side, never at exit;
//   "favoriteFolders.v1"   the favourites, newest first (JSON);
//   "interfaceScale.v1"    the scale, stored when it changes;
//   "automaticallyCalculateFolderSizes", "didShowOnboarding.v1".
// A value that is missing, of the wrong type or does not decode counts as
// absent; values read at creation are never written back then.
class AppState : public QObject
{
    Q_OBJECT
public:
    // Opens files: without an application id each with its default
    // application, else all with that application; one error per failed
    // request. The test seam of setOpener().
    using Opener = std::function<QList<OpenWithError>(const QStringList &paths, const QString &applicationId)>;

    static constexpr double folderSizeCacheLifetime = 300;

    // The application's state on `onboardingPreferences`, with its open
    // handler installed on ApplicationOpenCoordinator::shared(). Despite its
    // name (the store first held only the onboarding flag), it holds every
    // setting listed above.
    explicit AppState(std::shared_ptr<UserDefaults> onboardingPreferences, QObject *parent = nullptr);
    // The same on a coordinator of the caller's (tests).
    AppState(std::shared_ptr<UserDefaults> onboardingPreferences, ApplicationOpenCoordinator &coordinator,
             QObject *parent = nullptr);
    ~AppState() override;

    // ---- owned objects ----
    PaneModel *leftPane() const { return m_leftPane; }
    PaneModel *rightPane() const { return m_rightPane; }
    PaneModel *pane(PaneSide side) const { return side == PaneSide::right ? m_rightPane : m_leftPane; }
    OperationCenter *operationCenter() const { return m_operationCenter; }

    // ---- the active side (published) ----
    PaneSide activeSide() const { return m_activeSide; }
    // Announced on every assignment; stores the session when the side changes.
    void setActiveSide(PaneSide side);
    PaneModel *activePane() const { return pane(m_activeSide); }
    PaneModel *inactivePane() const { return pane(otherPaneSide(m_activeSide)); }
    // Makes the other side active and gives its pane a cursor.
    void switchPane();

    // ---- presentation state (published; the main window resets each when
    // the sheet, alert, dialog or preview showing it closes) ----
    bool searchPresented() const { return m_searchPresented; }
    void setSearchPresented(bool presented);
    const std::optional<NamingPrompt> &namingPrompt() const { return m_namingPrompt; }
    void setNamingPrompt(const std::optional<NamingPrompt> &prompt);
    // Items waiting for the trash confirmation, shown while not empty.
    const QStringList &pendingTrash() const { return m_pendingTrash; }
    void setPendingTrash(const QStringList &items);
    const std::optional<AppNotice> &notice() const { return m_notice; }
    void setNotice(const std::optional<AppNotice> &notice);
    const std::optional<QString> &quickLookURL() const { return m_quickLookURL; }
    void setQuickLookURL(const std::optional<QString> &path);
    const std::optional<ShortcutGuidePresentation> &shortcutGuidePresentation() const
    {
        return m_shortcutGuidePresentation;
    }
    void setShortcutGuidePresentation(const std::optional<ShortcutGuidePresentation> &presentation);
    const std::optional<FavoritesPresentation> &favoritesPresentation() const { return m_favoritesPresentation; }
    void setFavoritesPresentation(const std::optional<FavoritesPresentation> &presentation);

    // ---- preferences (published) ----
    // Newest first, unique by path.
    const QList<FavoriteFolder> &favoriteFolders() const { return m_favoriteFolders; }
    double interfaceScale() const { return m_interfaceScale; }
    bool automaticallyCalculateFolderSizes() const { return m_automaticallyCalculateFolderSizes; }
    // On a change: stores the flag and tells the left, then the right pane.
    void setAutomaticallyCalculateFolderSizes(bool enabled);

    // ---- onboarding ----
    // Shows the shortcut guide as onboarding, at most once per run and only
    // while it was never dismissed before.
    void presentOnboardingIfNeeded();
    // The guide was seen (its sheet went away, whatever closed it).
    void markOnboardingShown();
    // The guide's own closing button: seen, and closed.
    void finishShortcutGuide();

    // ---- selection commands ----
    void requestNewFolder();
    void requestRename();
    void requestTrash();
    void confirmTrash();
    void copySelectionToOtherPane();
    void moveSelectionToOtherPane();
    // The answer to a naming request: closes the prompt, then creates the
    // folder or renames the item off the GUI thread; the answer reloads the
    // panes concerned (selecting the new name) or raises a notice.
    void submitName(const QString &text, const NamingPrompt &prompt);

    // ---- activation, opening, tab moves, drops, external opens ----
    // Opens a displayed entry of a side's pane: goes up for "..", enters a
    // folder, opens a file with its default application.
    void activate(const FileItem &item, PaneSide side);
    // activate() of the entry under the active pane's cursor.
    void activateCursor();
    // Previews the first selected item of the active pane (none: closes).
    void quickLookSelection();
    // Opens the active pane's selection: each item with its default
    // application, or all with the application of that desktop id.
    // Opening returns at once: the items' types are found and the
    // applications started off the GUI thread (OpenWithService::open), the
    // items of one request in their order; what could not be opened comes
    // back as a notice.
    void openSelection(const std::optional<QString> &applicationId = std::nullopt);
    // Moves a dragged tab within its pane or to the other pane (before
    // `index`, 1 ... number of tabs; a larger index appends). True when a
    // tab moved; the first tab of a pane never moves.
    bool moveTab(const TabDragPayload &payload, PaneSide side, qsizetype index);
    // Copies dropped items into the folder of the side's pane; local files
    // only, items already in that folder left out. True when a copy started.
    bool acceptDropped(const QList<QUrl> &urls, PaneSide side);
    // Shows items opened from outside in the left pane: a folder as itself, a
    // file in its folder with the file selected. Missing items are skipped.
    // The items are looked at off the GUI thread; the panes change when they
    // have answered.
    void handleOpenURLs(const QList<QUrl> &urls);

    // ---- favourites ----
    bool isActiveFolderFavorite() const;
    // Removes the active folder from the favourites, or adds it at the front.
    void toggleFavoriteForActiveFolder();
    void removeFavorite(const FavoriteFolder &favorite);

    // ---- interface scale ----
    int interfaceScalePercentage() const;
    void increaseInterfaceScale();
    void decreaseInterfaceScale();
    void resetInterfaceScale();
    // Whether each scale command would change anything (the controls'
    // enabled state): below the maximum, above the minimum, not at 1.0.
    bool canIncreaseInterfaceScale() const;
    bool canDecreaseInterfaceScale() const;
    bool canResetInterfaceScale() const;

    // Test seam: replaces the opening of files by `opener`, called at once on
    // the GUI thread (a recorder that touches no file); its errors become the
    // notice as those of the real opening do. nullptr restores the opening
    // off the GUI thread.
    void setOpener(Opener opener);
    // Test seam: replaces the writability test of a copy or move destination
    // (called on a worker thread).
    void setWritableCheckForTesting(std::function<bool(const QString &folder)> check);
    // Test seam: called on the worker right before a folder is created at or
    // an item renamed to `target` (a mount that does not answer blocks there).
    void setBeforeNamingForTesting(std::function<void(const QString &target)> hook);

Q_SIGNALS:
    // Any published property of this object changed.
    void changed();
    void activeSideChanged();
    void searchPresentedChanged();
    void namingPromptChanged();
    void pendingTrashChanged();
    void noticeChanged();
    void quickLookURLChanged();
    void shortcutGuidePresentationChanged();
    void favoritesPresentationChanged();
    void favoriteFoldersChanged();
    void interfaceScaleChanged();
    void automaticallyCalculateFolderSizesChanged();

private:
    struct OpenDestination {
        QString folder;
        std::optional<QString> selection;
    };

    void persistWorkspaceSession();
    void installOpenHandler(ApplicationOpenCoordinator &coordinator);
    // Moves the right pane from a Downloads folder that is not there to home.
    void checkStartFolder(const QString &downloads, const QString &home);

    void transferSelection(FileOperationKind kind);
    // A completion for an operation that reloads the panes and turns a
    // failure into a notice titled `failureTitle`.
    // Says so and answers true when `destination` holds a byte that was not
    // valid UTF-8: no copy or move goes there.
    bool refusedDestination(FileOperationKind kind, const QString &destination);
    std::function<void(const OperationOutcome &)> reloadingCompletion(const QString &failureTitle, bool bothPanes,
                                                                      PaneSide side);
    void openPaths(const QStringList &paths, const QString &applicationId);
    void reportOpenErrors(const QList<OpenWithError> &errors);
    void raiseNotice(const QString &title, const QString &message);
    // Blocks on the file system: called off the GUI thread.
    static std::optional<OpenDestination> openDestination(const QString &path);
    void showOpenedItems(const QList<OpenDestination> &destinations);

    // The folder of the active pane's active tab, as stored in the tab.
    QString activeFolder() const;
    void setFavoriteFolders(QList<FavoriteFolder> favorites);
    void storeFavorites();
    void setInterfaceScale(double requested);
    static QList<FavoriteFolder> uniqueFavorites(const QList<FavoriteFolder> &favorites);

    std::shared_ptr<UserDefaults> m_onboardingPreferences; // every stored setting, not only onboarding
    OperationCenter *m_operationCenter = nullptr;
    PaneModel *m_leftPane = nullptr;
    PaneModel *m_rightPane = nullptr;
    // Shared by both panes; destroyed after them.
    FolderSizeService *m_folderSizeService = nullptr;

    PaneSide m_activeSide = PaneSide::left;
    bool m_searchPresented = false;
    std::optional<NamingPrompt> m_namingPrompt;
    QStringList m_pendingTrash;
    std::optional<AppNotice> m_notice;
    std::optional<QString> m_quickLookURL;
    std::optional<ShortcutGuidePresentation> m_shortcutGuidePresentation;
    std::optional<FavoritesPresentation> m_favoritesPresentation;
    QList<FavoriteFolder> m_favoriteFolders;
    double m_interfaceScale = 1.0;
    bool m_automaticallyCalculateFolderSizes = false;

    bool m_didCheckOnboarding = false;
    bool m_sessionCallbacksInstalled = false;
    Opener m_opener;
    std::function<int(const QString &)> m_writableError; // 0 or an errno
    std::function<void(const QString &)> m_beforeNaming;
};
