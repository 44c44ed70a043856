/*
 * Holds the application's single state object. The constructor reads every stored setting once,
 * builds the operation center, the folder-size service and the two panes that share it, then hooks
 * the panes' session reports to persistWorkspaceSession. Window commands change published
 * properties, and each write emits its own signal plus changed(). Any file-system step that may
 * block is handed to PathProbe::ask, which takes a worker closure, a GUI-thread answer and
 * sometimes a refusal mapper; the answer re-checks state and reloads panes or raises a notice.
 * m_sessionCallbacksInstalled gates every session write: it stays false until both panes exist, is
 * lifted during checkStartFolder's tab swap and is cleared at destruction.
 */
#include "app/AppState.h"

#include "app/ApplicationOpenCoordinator.h"
#include "app/InterfaceScale.h"
#include "app/OperationCenter.h"
#include "pane_model/FolderSizeService.h"
#include "pane_model/PaneModel.h"
#include "pane_model/WorkspaceSessionState.h"
#include "platform/ItemNaming.h"
#include "platform/PathNames.h"
#include "platform/PathProbe.h"
#include "platform/TextBlocks.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <variant>

namespace {

// Stored values are found only under these exact keys, so changing one makes the next run treat
// the old value as absent.
const QString workspaceSessionKey = QStringLiteral("workspaceSession.v1");
const QString favoriteFoldersKey = QStringLiteral("favoriteFolders.v1");
const QString interfaceScaleKey = QStringLiteral("interfaceScale.v1");
const QString automaticFolderSizesKey = QStringLiteral("automaticallyCalculateFolderSizes");
const QString didShowOnboardingKey = QStringLiteral("didShowOnboarding.v1");

QString homeFolder()
{
    // Standardized so that the comparison with the Downloads folder in the constructor compares
    // paths in one form.
    return PathNames::standardizedFromRoot(QDir::homePath());
}

// The user's Downloads folder as the desktop names it (read from the user's
// own settings, not looked up); the home folder when it names none.
QString downloadsFolder(const QString &home)
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // An empty answer means the desktop names no Downloads folder.
    if (downloads.isEmpty())
        return home;
    return PathNames::standardizedFromRoot(downloads);
}

QStringList paths(const QList<FileItem> &items)
{
    // Keeps the items' order and uses each url as a file-system path, which is how PathNames and
    // the operation center read it.
    QStringList result;
    result.reserve(items.size());
    for (const FileItem &item : items)
        result.append(item.url);
    return result;
}

} // namespace

AppState::AppState(std::shared_ptr<UserDefaults> onboardingPreferences, QObject *parent)
    : AppState(std::move(onboardingPreferences), ApplicationOpenCoordinator::shared(), parent)
{
}

AppState::AppState(std::shared_ptr<UserDefaults> onboardingPreferences, ApplicationOpenCoordinator &coordinator,
                   QObject *parent)
    : QObject(parent)
    , m_onboardingPreferences(std::move(onboardingPreferences))
    , m_writableError(&ItemNaming::writableError)
{
    // Every read and write of settings goes through this pointer, so a null store is not
    // supported.
    Q_ASSERT(m_onboardingPreferences);
    // Created first because the destructor deletes it first.
    m_operationCenter = new OperationCenter(this);

    const QString home = homeFolder();
    const QString downloads = downloadsFolder(home);

    const UserDefaults &stored = *m_onboardingPreferences;
    // A missing or wrongly typed flag means off.
    const bool automaticFolderSizes = stored.boolValue(automaticFolderSizesKey).value_or(false);
    std::optional<WorkspaceSessionState> session;
    // A session that does not decode leaves `session` empty, so both panes start at their default
    // folders and the left side is active.
    if (const std::optional<QByteArray> bytes = stored.dataValue(workspaceSessionKey))
        session = WorkspaceSessionState::decode(*bytes);
    QList<FavoriteFolder> favorites;
    if (const std::optional<QByteArray> bytes = stored.dataValue(favoriteFoldersKey))
        favorites = FavoriteFolder::decodeList(*bytes).value_or(QList<FavoriteFolder>());
    const double scale = stored.doubleValue(interfaceScaleKey).value_or(InterfaceScale::defaultValue);

    // Must exist before the panes, since both constructors take it.
    m_folderSizeService = new FolderSizeService(folderSizeCacheLifetime, this);

    // Initial values: neither stored again nor run through their setters' rules.
    m_activeSide = session ? session->activeSide : PaneSide::left;
    // A stored list with repeated paths keeps the first entry of each, for example [a, b, a]
    // becomes [a, b].
    m_favoriteFolders = uniqueFavorites(favorites);
    m_interfaceScale = InterfaceScale::normalized(scale);
    m_automaticallyCalculateFolderSizes = automaticFolderSizes;

    // The left pane defaults to home and the right to Downloads; a decoded session overrides both
    // with its stored tabs.
    m_leftPane = new PaneModel(home, session ? std::optional(session->leftPane) : std::nullopt, m_folderSizeService,
                               automaticFolderSizes, this);
    m_rightPane = new PaneModel(downloads, session ? std::optional(session->rightPane) : std::nullopt,
                                m_folderSizeService, automaticFolderSizes, this);

    // The callbacks hold a QPointer, so a report arriving after destruction does nothing.
    const QPointer<AppState> self(this);
    const auto storeSession = [self] {
        if (self)
            self->persistWorkspaceSession();
    };
    m_leftPane->setOnSessionChange(storeSession);
    m_rightPane->setOnSessionChange(storeSession);
    // Set only after both panes are built, so nothing the panes report while being constructed is
    // stored.
    m_sessionCallbacksInstalled = true;

    // Checked only when the right pane would really show Downloads, that is, no stored folders for
    // it and Downloads differs from home.
    if (downloads != home && (!session || session->rightPane.folderURLs().isEmpty()))
        checkStartFolder(downloads, home);
    // Installed last, so an open request that arrives at once finds both panes ready.
    installOpenHandler(coordinator);
}

void AppState::checkStartFolder(const QString &downloads, const QString &home)
{
    // Minimal systems name a Downloads folder that is not there; then the
    // right pane starts at home. Downloads may be a link to a share that does
    // not answer, so it is looked at off the GUI thread, and the pane moves
    // only while it still shows its start folder untouched, storing nothing
    // (the start folder is not the user's doing).
    PathProbe::ask<PathProbe::Kind>(
        this, [downloads] { return PathProbe::kindOf(downloads); },
        [this, downloads, home](PathProbe::Kind kind) {
            PaneModel *pane = m_rightPane;
            const QList<PaneTab> &tabs = pane->tabs();
            // Gives up if Downloads exists or the user has already used the pane: more than one
            // tab, a navigation under way, another location, or any history beyond the start
            // folder. For example, going into Downloads/a and back leaves two history entries, so
            // the pane stays.
            if (kind == PathProbe::Kind::Folder || tabs.size() != 1 || pane->isNavigationPending()
                || tabs.first().location != downloads || tabs.first().history != QStringList{downloads})
                return;
            // The home tab is added before the start tab is closed, so the pane holds a tab
            // throughout.
            const QUuid start = tabs.first().id;
            // Turns off session storing for the swap and restores the previous value, so the tab
            // changes the pane reports write nothing.
            const bool storing = std::exchange(m_sessionCallbacksInstalled, false);
            pane->addTab(home);
            pane->closeTab(start);
            m_sessionCallbacksInstalled = storing;
        });
}

AppState::~AppState()
{
    // The operation center first: it waits for its workers, and no
    // completion may find the panes gone. Then the panes, then the service
    // they share.
    m_sessionCallbacksInstalled = false;
    // Each member is nulled before its object is deleted, so persistWorkspaceSession, which checks
    // the panes for null, cannot reach a deleted pane during teardown.
    delete std::exchange(m_operationCenter, nullptr);
    delete std::exchange(m_leftPane, nullptr);
    delete std::exchange(m_rightPane, nullptr);
    delete std::exchange(m_folderSizeService, nullptr);
}

void AppState::installOpenHandler(ApplicationOpenCoordinator &coordinator)
{
    const QPointer<AppState> self(this);
    coordinator.setHandler([self](const QList<QUrl> &urls) {
        if (self)
            self->handleOpenURLs(urls);
    });
}

void AppState::persistWorkspaceSession()
{
    // Returns during construction, during checkStartFolder's swap and during destruction.
    if (!m_sessionCallbacksInstalled || !m_leftPane || !m_rightPane)
        return;
    // Both panes and the active side are encoded together, so every call rewrites the whole stored
    // value.
    const WorkspaceSessionState state{m_leftPane->sessionState(), m_rightPane->sessionState(), m_activeSide};
    m_onboardingPreferences->setData(workspaceSessionKey, state.encode());
}

// ---- published properties ----

void AppState::setActiveSide(PaneSide side)
{
    const PaneSide old = m_activeSide;
    m_activeSide = side;
    Q_EMIT activeSideChanged();
    Q_EMIT changed();
    if (side != old)
        persistWorkspaceSession();
}

void AppState::switchPane()
{
    setActiveSide(otherPaneSide(m_activeSide));
    activePane()->ensureCursor();
}

void AppState::setSearchPresented(bool presented)
{
    m_searchPresented = presented;
    Q_EMIT searchPresentedChanged();
    Q_EMIT changed();
}

void AppState::setNamingPrompt(const std::optional<NamingPrompt> &prompt)
{
    m_namingPrompt = prompt;
    Q_EMIT namingPromptChanged();
    Q_EMIT changed();
}

void AppState::setPendingTrash(const QStringList &items)
{
    m_pendingTrash = items;
    Q_EMIT pendingTrashChanged();
    Q_EMIT changed();
}

void AppState::setNotice(const std::optional<AppNotice> &notice)
{
    m_notice = notice;
    Q_EMIT noticeChanged();
    Q_EMIT changed();
}

void AppState::setQuickLookURL(const std::optional<QString> &path)
{
    m_quickLookURL = path;
    Q_EMIT quickLookURLChanged();
    Q_EMIT changed();
}

void AppState::setShortcutGuidePresentation(const std::optional<ShortcutGuidePresentation> &presentation)
{
    m_shortcutGuidePresentation = presentation;
    Q_EMIT shortcutGuidePresentationChanged();
    Q_EMIT changed();
}

void AppState::setFavoritesPresentation(const std::optional<FavoritesPresentation> &presentation)
{
    m_favoritesPresentation = presentation;
    Q_EMIT favoritesPresentationChanged();
    Q_EMIT changed();
}

void AppState::setAutomaticallyCalculateFolderSizes(bool enabled)
{
    const bool old = m_automaticallyCalculateFolderSizes;
    m_automaticallyCalculateFolderSizes = enabled;
    if (enabled != old) {
        // Stored and passed to the panes only on a real change, while the signals below fire on
        // every call.
        m_onboardingPreferences->setBool(automaticFolderSizesKey, enabled);
        m_leftPane->setAutomaticallyCalculatesFolderSizes(enabled);
        m_rightPane->setAutomaticallyCalculatesFolderSizes(enabled);
    }
    Q_EMIT automaticallyCalculateFolderSizesChanged();
    Q_EMIT changed();
}

void AppState::raiseNotice(const QString &title, const QString &message)
{
    // Each call makes a fresh id, so raising the same texts again still replaces the notice with a
    // new value that the view shows as a new alert.
    setNotice(AppNotice::make(title, message));
}

// ---- onboarding ----

void AppState::presentOnboardingIfNeeded()
{
    if (m_didCheckOnboarding)
        return;
    // Set before the stored flag is read, so later calls in this run do nothing even while the
    // guide is still on screen.
    m_didCheckOnboarding = true;
    // A missing flag counts as never shown.
    if (!m_onboardingPreferences->boolValue(didShowOnboardingKey).value_or(false))
        setShortcutGuidePresentation(ShortcutGuidePresentation::onboarding);
}

void AppState::markOnboardingShown()
{
    m_onboardingPreferences->setBool(didShowOnboardingKey, true);
}

void AppState::finishShortcutGuide()
{
    m_onboardingPreferences->setBool(didShowOnboardingKey, true);
    setShortcutGuidePresentation(std::nullopt);
}

// ---- favourites ----

QString AppState::activeFolder() const
{
    // activePane() is never null between construction and destruction.
    return activePane()->activeTab().location;
}

QList<FavoriteFolder> AppState::uniqueFavorites(const QList<FavoriteFolder> &favorites)
{
    QSet<QString> seen;
    QList<FavoriteFolder> result;
    for (const FavoriteFolder &favorite : favorites) {
        // Keeps the first entry of each path and the list's order; later duplicates are dropped
        // whatever their other fields hold.
        if (seen.contains(favorite.path))
            continue;
        seen.insert(favorite.path);
        result.append(favorite);
    }
    return result;
}

bool AppState::isActiveFolderFavorite() const
{
    // Favourites are added in standardized form, so the tab's stored location is put into the same
    // form before comparing.
    const QString key = PathNames::standardizedFromRoot(activeFolder());
    for (const FavoriteFolder &favorite : m_favoriteFolders) {
        if (favorite.path == key)
            return true;
    }
    return false;
}

void AppState::setFavoriteFolders(QList<FavoriteFolder> favorites)
{
    m_favoriteFolders = std::move(favorites);
    Q_EMIT favoriteFoldersChanged();
    Q_EMIT changed();
}

void AppState::storeFavorites()
{
    m_onboardingPreferences->setData(favoriteFoldersKey, FavoriteFolder::encodeList(m_favoriteFolders));
}

void AppState::toggleFavoriteForActiveFolder()
{
    const QString key = PathNames::standardizedFromRoot(activeFolder());
    // Edits a copy and publishes it through setFavoriteFolders, so observers get one signal with
    // the finished list.
    QList<FavoriteFolder> favorites = m_favoriteFolders;
    const auto found = std::find_if(favorites.begin(), favorites.end(),
                                    [&](const FavoriteFolder &favorite) { return favorite.path == key; });
    // Because paths are unique, the first match is the only one; a new path goes to the front to
    // keep newest first.
    if (found != favorites.end())
        favorites.erase(found);
    else
        favorites.prepend(FavoriteFolder{TextBlocks::compactCopy(key)}); // kept for the whole run
    setFavoriteFolders(std::move(favorites));
    // Written after every toggle, in the same newest-first order.
    storeFavorites();
}

void AppState::removeFavorite(const FavoriteFolder &favorite)
{
    QList<FavoriteFolder> favorites = m_favoriteFolders;
    // Matches by path only, so an entry whose other fields differ is still removed.
    favorites.removeIf([&](const FavoriteFolder &entry) { return entry.path == favorite.path; });
    setFavoriteFolders(std::move(favorites));
    storeFavorites();
}

// ---- interface scale ----

int AppState::interfaceScalePercentage() const
{
    return InterfaceScale::percentage(m_interfaceScale);
}

void AppState::setInterfaceScale(double requested)
{
    const double scale = InterfaceScale::normalized(requested);
    // Comparison uses the normalized value, so a request that normalizes to the current scale
    // emits nothing and stores nothing.
    if (scale == m_interfaceScale)
        return;
    m_interfaceScale = scale;
    Q_EMIT interfaceScaleChanged();
    Q_EMIT changed();
    // Stored only after the change has been announced.
    m_onboardingPreferences->setDouble(interfaceScaleKey, scale);
}

void AppState::increaseInterfaceScale()
{
    // Steps from the current value; setInterfaceScale normalizes the sum.
    setInterfaceScale(m_interfaceScale + InterfaceScale::step);
}

void AppState::decreaseInterfaceScale()
{
    setInterfaceScale(m_interfaceScale - InterfaceScale::step);
}

void AppState::resetInterfaceScale()
{
    setInterfaceScale(InterfaceScale::defaultValue);
}

bool AppState::canIncreaseInterfaceScale() const
{
    return m_interfaceScale < InterfaceScale::maximum;
}

bool AppState::canDecreaseInterfaceScale() const
{
    return m_interfaceScale > InterfaceScale::minimum;
}

bool AppState::canResetInterfaceScale() const
{
    return m_interfaceScale != InterfaceScale::defaultValue;
}

// ---- test seams ----

void AppState::setOpener(Opener opener)
{
    m_opener = std::move(opener);
}

void AppState::setWritableCheckForTesting(std::function<bool(const QString &)> check)
{
    // True maps to 0 and false to EROFS, which the transfer answer reports as a read-only
    // destination; an empty function restores the real check.
    if (check)
        m_writableError = [check = std::move(check)](const QString &folder) { return check(folder) ? 0 : EROFS; };
    else
        m_writableError = &ItemNaming::writableError;
}

void AppState::setBeforeNamingForTesting(std::function<void(const QString &)> hook)
{
    m_beforeNaming = std::move(hook);
}

// ---- selection commands ----

void AppState::requestNewFolder()
{
    const QString folder = activeFolder();
    // The folder named in the message is for display only; submitName creates the folder in the
    // active pane's folder as it stands when the name is submitted.
    setNamingPrompt(NamingPrompt{QUuid::createUuid(), NamingPromptKind::newFolder(), QStringLiteral("New Folder"),
                                 QStringLiteral("Create in ") + folder, QStringLiteral("untitled folder")});
}

void AppState::requestRename()
{
    const QList<FileItem> selection = activePane()->selectedItems();
    if (selection.isEmpty()) {
        raiseNotice(QStringLiteral("Nothing selected"), QStringLiteral("Select one file or folder to rename."));
        return;
    }
    // Only the first selected item is renamed; the prompt shows its parent folder and starts from
    // its current name.
    const FileItem &item = selection.constFirst();
    setNamingPrompt(NamingPrompt{QUuid::createUuid(), NamingPromptKind::rename(item.url), QStringLiteral("Rename"),
                                 PathNames::parentPath(item.url), item.name});
}

void AppState::requestTrash()
{
    // An empty selection leaves the pending list empty, so no confirmation shows and the notice is
    // raised instead.
    setPendingTrash(paths(activePane()->selectedItems()));
    if (m_pendingTrash.isEmpty())
        raiseNotice(QStringLiteral("Nothing selected"),
                    QStringLiteral("Select files or folders to move to the Trash."));
}

void AppState::confirmTrash()
{
    // Copied before clearing, since clearing replaces the list this command reads; the
    // confirmation closes before the operation starts.
    const QStringList items = m_pendingTrash;
    setPendingTrash({});
    // Reloads both panes, so the side argument is not used here.
    m_operationCenter->perform(FileOperationKind::Trash, items, std::nullopt,
                               reloadingCompletion(QStringLiteral("Could not move to Trash"), true, PaneSide::left));
}

void AppState::copySelectionToOtherPane()
{
    transferSelection(FileOperationKind::Copy);
}

void AppState::moveSelectionToOtherPane()
{
    transferSelection(FileOperationKind::Move);
}

void AppState::transferSelection(FileOperationKind kind)
{
    QStringList sources = paths(activePane()->selectedItems());
    if (sources.isEmpty()) {
        raiseNotice(QStringLiteral("Nothing selected"),
                    QStringLiteral("Select one or more files in the active pane first."));
        return;
    }
    // The destination is the inactive pane's current folder, as stored in its tab.
    const QString destination = inactivePane()->activeTab().location;
    if (refusedDestination(kind, destination))
        return;
    if (kind == FileOperationKind::Move) {
        const QString target = PathNames::standardizedFromRoot(destination);
        // Only a move drops items already in the destination, for example moving /a/x into /a; a
        // copy keeps them.
        sources.removeIf([&](const QString &source) { return PathNames::parentPath(source) == target; });
        if (sources.isEmpty()) {
            raiseNotice(QStringLiteral("Already there"),
                        QStringLiteral("The selected items are already in the other pane\u2019s folder."));
            return;
        }
    }
    // access(2) on a mount that does not answer blocks: asked off the GUI
    // thread, and the operation starts when the answer comes.
    // A refused question (too many places not answering) is said as such.
    using Checked = std::variant<int, PathProbe::Refusal>; // 0, an errno, or why it was not asked
    PathProbe::ask<Checked>(
        this, [check = m_writableError, destination] { return Checked(check(destination)); },
        [this, kind, sources, destination](const Checked &checked) {
            if (const auto *refusal = std::get_if<PathProbe::Refusal>(&checked)) {
                raiseNotice(rawValue(kind) + QStringLiteral(" did not start"), refusal->description);
                return;
            }
            const int error = std::get<int>(checked);
            // Any other nonzero errno, such as EACCES or EROFS, is reported as read-only below.
            if (error == ENOENT || error == ENOTDIR) {
                // Moved or removed by another program since the pane listed it.
                raiseNotice(QStringLiteral("Destination no longer exists"), destination);
                return;
            }
            if (error) {
                raiseNotice(QStringLiteral("Destination is read-only"), destination);
                return;
            }
            // Uses the sources and destination captured when the command was given, even if the
            // panes changed while the check ran.
            m_operationCenter->perform(kind, sources, destination,
                                       reloadingCompletion(rawValue(kind) + QStringLiteral(" did not finish"), true,
                                                           PaneSide::left));
        },
        [](const PathProbe::Refusal &why) { return Checked(why); });
}

bool AppState::refusedDestination(FileOperationKind kind, const QString &destination)
{
    // A folder whose name was not valid UTF-8 (see PathNames): its path read
    // back by any other rule names a look-alike, so nothing is put there.
    if (!PathNames::holdsUndecodedBytes(destination))
        return false;
    raiseNotice(rawValue(kind) + QStringLiteral(" did not start"),
                QStringLiteral("The destination folder \u201c%1\u201d cannot be used: its name is not valid text.")
                    .arg(PathNames::displayed(PathNames::fileName(destination))));
    return true;
}

std::function<void(const OperationOutcome &)> AppState::reloadingCompletion(const QString &failureTitle, bool bothPanes,
                                                                            PaneSide side)
{
    const QPointer<AppState> self(this);
    return [self, failureTitle, bothPanes, side](const OperationOutcome &outcome) {
        // An operation finishing after this object is gone neither reloads nor notifies.
        if (!self)
            return;
        // Both panes reload when both can show what changed; otherwise only the pane of `side`
        // reloads.
        if (bothPanes) {
            self->m_leftPane->reload();
            self->m_rightPane->reload();
        } else {
            self->pane(side)->reload();
        }
        // The failure comes first, then the notes, separated by blank lines; for example, failure
        // "X" with notes ["n1"] gives "X\n\nn1". Notes without a failure get their own title.
        if (outcome.failure)
            self->raiseNotice(failureTitle,
                              (QStringList{*outcome.failure} + outcome.notes).join(QStringLiteral("\n\n")));
        else if (!outcome.notes.isEmpty())
            self->raiseNotice(QStringLiteral("Tags and comments were not kept"),
                              outcome.notes.join(QStringLiteral("\n\n")));
    };
}

void AppState::submitName(const QString &text, const NamingPrompt &prompt)
{
    // Trimmed before checking, so "  a/b " is rejected for its slash and "   " is rejected as
    // empty.
    const QString name = text.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/'))) {
        raiseNotice(QStringLiteral("Invalid name"), QStringLiteral("Names cannot be empty or contain a slash."));
        return;
    }

    // The prompt closes now; the folder is made or the item renamed off the
    // GUI thread (a mount that does not answer must not freeze the window),
    // and the answer reloads the panes or says what went wrong.
    setNamingPrompt(std::nullopt);
    // Held as QPointers, so a pane gone before the answer is skipped.
    QList<QPointer<PaneModel>> panes;
    QString target;
    std::function<std::optional<FileSystemError>()> change;
    if (prompt.kind.isRename()) {
        // A rename stays in the item's own folder; both panes reload because either may show that
        // folder.
        target = PathNames::standardizedFromRoot(PathNames::parentPath(prompt.kind.url) + QLatin1Char('/') + name);
        // The closure captures only copies of the hook and the paths, because it runs on a worker.
        change = [hook = m_beforeNaming, from = prompt.kind.url, target] {
            if (hook)
                hook(target);
            return ItemNaming::renameItem(from, target);
        };
        panes = {m_leftPane, m_rightPane};
    } else {
        PaneModel *pane = activePane();
        // A new folder goes into the active pane's current folder, and only that pane reloads.
        target = PathNames::standardizedFromRoot(pane->activeTab().location + QLatin1Char('/') + name);
        change = [hook = m_beforeNaming, target] {
            if (hook)
                hook(target);
            return ItemNaming::createFolder(target);
        };
        panes = {pane};
    }
    PathProbe::ask<std::optional<FileSystemError>>(this, std::move(change),
                                                   [this, panes,
                                                    target](const std::optional<FileSystemError> &failure) {
                                                       if (failure) {
                                                           raiseNotice(QStringLiteral("Could not save the name"),
                                                                       failure->description);
                                                           return;
                                                       }
                                                       for (const QPointer<PaneModel> &pane : panes) {
                                                           if (pane)
                                                               pane->reload(target);
                                                       }
                                                   });
}

// ---- activation and opening ----

void AppState::openPaths(const QStringList &items, const QString &applicationId)
{
    // An empty list opens nothing and raises no notice.
    if (items.isEmpty())
        return;
    if (m_opener) {
        // The seam runs at once on the GUI thread and its errors are reported the same way as real
        // ones.
        reportOpenErrors(m_opener(items, applicationId));
        return;
    }
    // Finding a file's type may read its first bytes, and a file on a mount
    // that does not answer blocks that read for ever: the whole request runs
    // off the GUI thread, its items in their order (the catalog is taken
    // here, where tests install theirs).
    PathProbe::ask<QList<OpenWithError>>(
        this,
        [items, applicationId, &apps = OpenWithService::catalog()] {
            return OpenWithService::open(items, applicationId, apps);
        },
        [this](const QList<OpenWithError> &errors) { reportOpenErrors(errors); },
        [items](const PathProbe::Refusal &why) {
            return QList<OpenWithError>{
                {OpenWithError::Code::LaunchFailed, items.isEmpty() ? QString() : items.first(), why.description}};
        });
}

void AppState::reportOpenErrors(const QList<OpenWithError> &errors)
{
    if (errors.isEmpty())
        return;
    QStringList messages;
    for (const OpenWithError &error : errors)
        messages.append(error.description);
    // One notice for all failures, with one description per line.
    raiseNotice(QStringLiteral("Could not open"), messages.join(QLatin1Char('\n')));
}

void AppState::activate(const FileItem &item, PaneSide side)
{
    // The side becomes active first, even when the entry opens a file.
    setActiveSide(side);
    PaneModel *target = pane(side);
    if (item.isParentEntry)
        target->goUp();
    else if (!item.isDirectory || item.isPackage)
        openPaths({item.url}, QString());
    else
        target->navigate(item.url, true, std::nullopt);
}

void AppState::activateCursor()
{
    PaneModel *active = activePane();
    // Gives the pane a cursor before reading it; an empty pane still has no item, and then nothing
    // happens.
    active->ensureCursor();
    const std::optional<FileItem> item = active->itemAtCursor();
    if (!item)
        return;
    activate(*item, m_activeSide);
}

void AppState::quickLookSelection()
{
    const QList<FileItem> selection = activePane()->selectedItems();
    setQuickLookURL(selection.isEmpty() ? std::nullopt : std::optional<QString>(selection.constFirst().url));
}

void AppState::openSelection(const std::optional<QString> &applicationId)
{
    // No application id becomes the empty id, which opens each item with its default application.
    openPaths(paths(activePane()->selectedItems()), applicationId.value_or(QString()));
}

// ---- tab moves ----

bool AppState::moveTab(const TabDragPayload &payload, PaneSide side, qsizetype index)
{
    // Within one pane this is a reorder only, and the active side does not change.
    if (payload.side == side)
        return pane(side)->moveTab(payload.tabID, index);
    const std::optional<DetachedPaneTab> detached = pane(payload.side)->detachTab(payload.tabID);
    // A tab that cannot be detached, such as a pane's first tab, leaves both panes unchanged.
    if (!detached)
        return false;
    pane(side)->adoptTab(*detached, index);
    // After a move across panes, the receiving side becomes active.
    setActiveSide(side);
    return true;
}

// ---- drops ----

bool AppState::acceptDropped(const QList<QUrl> &urls, PaneSide side)
{
    // Compared as stored in the tab, without standardizing, against each source's parent.
    const QString destination = pane(side)->activeTab().location;
    QStringList sources;
    for (const QUrl &url : urls) {
        const QString source = PathNames::localPathOfFileUrl(url);
        // Urls that are not local files give an empty path and are skipped.
        if (source.isEmpty())
            continue;
        if (PathNames::parentPath(source) == destination)
            continue;
        sources.append(source);
    }
    // An empty source list returns false with no notice; an invalid destination raises one.
    if (sources.isEmpty() || refusedDestination(FileOperationKind::Copy, destination))
        return false;
    // Only the pane that received the drop reloads.
    m_operationCenter->perform(FileOperationKind::Copy, sources, destination,
                               reloadingCompletion(rawValue(FileOperationKind::Copy)
                                                       + QStringLiteral(" did not finish"),
                                                   false, side));
    return true;
}

// ---- items opened from outside ----

std::optional<AppState::OpenDestination> AppState::openDestination(const QString &path)
{
    // Runs on the worker. A missing item gives nothing, a folder is shown as itself, and anything
    // else is shown in its parent with itself selected; for example, /a/b.txt gives folder /a with
    // /a/b.txt selected.
    const QString standardized = PathNames::standardizedFromRoot(path);
    switch (PathProbe::kindOf(standardized)) {
    case PathProbe::Kind::Missing:
        return std::nullopt;
    case PathProbe::Kind::Folder:
        return OpenDestination{standardized, std::nullopt};
    case PathProbe::Kind::Other:
        break;
    }
    return OpenDestination{PathNames::parentPath(standardized), standardized};
}

void AppState::handleOpenURLs(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        const QString path = PathNames::localPathOfFileUrl(url);
        if (!path.isEmpty())
            paths.append(path);
    }
    if (paths.isEmpty())
        return;
    // The items are looked at off the GUI thread, all in one question so that
    // they are shown in the order given; one on a mount that does not answer
    // holds up this request only, never the window.
    using Looked = std::variant<QList<OpenDestination>, PathProbe::Refusal>;
    PathProbe::ask<Looked>(
        this,
        [paths] {
            // Missing items are dropped and the rest keep the order they were given in.
            QList<OpenDestination> destinations;
            for (const QString &path : paths) {
                if (std::optional<OpenDestination> destination = openDestination(path))
                    destinations.append(std::move(*destination));
            }
            return Looked(std::move(destinations));
        },
        [this](const Looked &looked) {
            if (const auto *refusal = std::get_if<PathProbe::Refusal>(&looked))
                raiseNotice(QStringLiteral("Could not open"), refusal->description);
            else
                showOpenedItems(std::get<QList<OpenDestination>>(looked));
        },
        [](const PathProbe::Refusal &why) { return Looked(why); });
}

void AppState::showOpenedItems(const QList<OpenDestination> &destinations)
{
    // When nothing was found, the panes and the active side stay as they were.
    if (destinations.isEmpty())
        return;
    for (const OpenDestination &destination : destinations)
        m_leftPane->revealInTab(destination.folder, destination.selection);
    setActiveSide(PaneSide::left);
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_AppState.cpp"
