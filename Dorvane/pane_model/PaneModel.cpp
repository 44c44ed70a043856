/*
 * Holds one file-manager pane: its tabs and their history, the listed entries and the rows shown,
 * cursor and selection, sort, filter, columns, folder sizes and a terminal. It turns user actions
 * into asynchronous listing, navigation and ordering requests. Each kind of request carries a
 * counter (listing generation, navigation request, ordering generation), and an answer is applied
 * only while it is the newest, so late answers are dropped. Change signals are batched by Step.
 * The outermost Step snapshots the published values; setters inside it only flag changes or defer
 * them. When the Step ends, it emits each signal whose value differs or that was flagged.
 * Navigation lists the target before anything changes, then commits the location, history and rows
 * in one step. Large listings are sorted and filtered on the listing pool; smaller ones are
 * ordered by m_rows when read.
 */
#include "pane_model/PaneModel.h"

#include "pane_model/FileSystemService.h"
#include "pane_model/FolderSizeRun.h"
#include "pane_model/FolderSizeService.h"
#include "pane_model/ListingPool.h"
#include "pane_model/PaneFolderSizes.h"
#include "pane_model/PaneListingIndex.h"
#include "pane_model/SearchMatch.h"
#include "pane_model/SessionPaneTerminal.h"
#include "pane_model/SharedListings.h"
#include "pane_model/TextOrder.h"
#include "platform/PathNames.h"
#include "platform/PathProbe.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include <sys/stat.h>

namespace {

// Shown for an empty folder argument, a typed path holding NUL, and a navigation that came back
// with no listing.
const QString missingFolderMessage = QStringLiteral("The folder no longer exists or cannot be opened.");

} // namespace

// ---------------------------------------------------------------------------
// Construction

namespace {

// Stands in when a caller passes no terminal.
class NoTerminal final : public PaneTerminal
{
public:
    // Reports that it never runs and ignores every request, so m_terminal can be called without
    // checking for a real terminal.
    bool isRunning() const override { return false; }
    void start(const QString &) override {}
    void changeDirectory(const QString &) override {}
    void setDirectoryChangeHandler(DirectoryChangeHandler) override {}
};

} // namespace

// Delegates to the full constructor with a session-backed terminal.
PaneModel::PaneModel(const QString &location, const std::optional<PaneSessionState> &restoredSession,
                     FolderSizeService *folderSizeService, bool automaticallyCalculatesFolderSizes, QObject *parent)
    : PaneModel(location, restoredSession, folderSizeService, automaticallyCalculatesFolderSizes,
                std::make_unique<SessionPaneTerminal>(), parent)
{
}

PaneModel::PaneModel(const QString &location, const std::optional<PaneSessionState> &restoredSession,
                     FolderSizeService *folderSizeService, bool automaticallyCalculatesFolderSizes,
                     std::unique_ptr<PaneTerminal> terminal, QObject *parent)
    : QObject(parent)
    , m_tabs(location, restoredSession)
    , m_visibleListColumns(defaultFileListColumns())
    , m_folderSizes(folderSizeService, automaticallyCalculatesFolderSizes)
    , m_terminal(terminal ? std::move(terminal) : std::make_unique<NoTerminal>())
    , m_rows(m_tabs, m_folderSizes.sizes())
{
    // Every column starts with its default width, so m_listColumnWidths holds an entry for each
    // column and setListColumnWidth compares against a stored value.
    for (FileListColumn column : allFileListColumns())
        m_listColumnWidths.insert(column, defaultWidth(column));
    // Both pools' waiting state is forwarded as one signal; isWaitingForThread() combines them
    // again when read.
    connect(ListingPool::workers(), &WorkerPool::waitingForThreadChanged, this, &PaneModel::waitingForThreadChanged);
    if (FolderSizeService *service = m_folderSizes.service())
        connect(service, &FolderSizeService::waitingForThreadChanged, this, &PaneModel::waitingForThreadChanged);
}

// Destroying m_folderSizes cancels a running folder-size calculation: its
// measurements finish for the shared cache, but nothing calls back.
PaneModel::~PaneModel() = default;

PaneModel::Step::Step(PaneModel &pane) : m_pane(pane)
{
    // Only the outermost Step takes a snapshot; nested Steps only raise and lower the depth.
    if (m_pane.m_announcementDepth++ > 0)
        return;
    m_pane.m_valuesAtStepStart = m_pane.publishedValues(); // the containers shared, not copied
}

PaneModel::Step::~Step()
{
    // Nothing is emitted until the outermost Step ends.
    if (--m_pane.m_announcementDepth > 0)
        return;
    // Taken out first: a receiver may begin a step of its own.
    const PublishedValues before = *std::exchange(m_pane.m_valuesAtStepStart, std::nullopt);
    const PublishedValues now = m_pane.publishedValues();
    // The flags are cleared before any signal fires, so a step begun by a receiver starts with
    // none of them set.
    const bool tabs = std::exchange(m_pane.m_tabsAnnounced, false);
    const bool items = std::exchange(m_pane.m_itemsAnnounced, false);
    const bool rows = std::exchange(m_pane.m_displayItemsAnnounced, false);
    const bool folderSizeChoice = std::exchange(m_pane.m_folderSizeChoiceAnnounced, false);
    PaneModel &p = m_pane;
    // Tabs, items, rows and the folder-size choice have no value in the snapshot and fire only
    // when flagged. The others fire only if their value differs, so a selection changed and then
    // changed back within one step emits nothing.
    if (tabs)
        Q_EMIT p.tabsChanged();
    if (now.activeTabID != before.activeTabID)
        Q_EMIT p.activeTabIDChanged();
    if (items)
        Q_EMIT p.itemsChanged();
    if (rows)
        Q_EMIT p.displayItemsChanged();
    if (now.cursorURL != before.cursorURL)
        Q_EMIT p.cursorURLChanged();
    if (now.selection != before.selection)
        Q_EMIT p.selectionChanged();
    if (now.sort != before.sort)
        Q_EMIT p.sortChanged();
    if (now.ascending != before.ascending)
        Q_EMIT p.ascendingChanged();
    if (now.viewMode != before.viewMode)
        Q_EMIT p.viewModeChanged();
    if (now.gridIconSize != before.gridIconSize)
        Q_EMIT p.gridIconSizeChanged();
    if (now.visibleListColumns != before.visibleListColumns)
        Q_EMIT p.visibleListColumnsChanged();
    if (now.listColumnWidths != before.listColumnWidths)
        Q_EMIT p.listColumnWidthsChanged();
    if (now.filterQuery != before.filterQuery)
        Q_EMIT p.filterQueryChanged();
    if (now.showHidden != before.showHidden)
        Q_EMIT p.showHiddenChanged();
    if (now.isLoading != before.isLoading)
        Q_EMIT p.isLoadingChanged();
    if (now.errorMessage != before.errorMessage)
        Q_EMIT p.errorMessageChanged();
    if (now.accessDenied != before.accessDenied)
        Q_EMIT p.accessDeniedChanged();
    if (now.folderSizes != before.folderSizes)
        Q_EMIT p.folderSizesChanged();
    if (now.isCalculatingFolderSizes != before.isCalculatingFolderSizes)
        Q_EMIT p.isCalculatingFolderSizesChanged();
    if (folderSizeChoice)
        Q_EMIT p.folderSizeChoiceChanged();
    if (now.terminalVisible != before.terminalVisible)
        Q_EMIT p.terminalVisibleChanged();
    if (now.terminalHeight != before.terminalHeight)
        Q_EMIT p.terminalHeightChanged();
}

PaneModel::PublishedValues PaneModel::publishedValues() const
{
    // Brace initialisation follows the field order of PublishedValues, so this list must stay in
    // that order.
    return {m_tabs.activeID(),  m_selection,     m_cursorURL,           m_sort,
            m_ascending,        m_viewMode,      m_gridIconSize,        m_visibleListColumns,
            m_listColumnWidths, m_filterQuery,   m_showHidden,          m_isLoading,
            m_errorMessage,     m_accessDenied,  m_folderSizes.sizes(), m_folderSizes.isCalculating(),
            m_terminalVisible,  m_terminalHeight};
}

void PaneModel::announceValue(void (PaneModel::*signal)())
{
    // Inside a step no flag is needed: the Step destructor finds the change by comparing values.
    if (m_announcementDepth == 0)
        Q_EMIT(this->*signal)(); // else as the step ends, when the value differs then
}

void PaneModel::announceChange(bool &announced, void (PaneModel::*signal)())
{
    // For changes that have no value to compare, a step records a flag that the Step destructor
    // reads.
    if (m_announcementDepth > 0)
        announced = true;
    else
        Q_EMIT(this->*signal)();
}

void PaneModel::announceDisplayItems()
{
    announceChange(m_displayItemsAnnounced, &PaneModel::displayItemsChanged);
}

// ---------------------------------------------------------------------------
// Tabs and session

const PaneTab &PaneModel::activeTab() const
{
    return m_tabs.active();
}

PaneSessionState PaneModel::sessionState() const
{
    return m_tabs.sessionState();
}

void PaneModel::notifySessionChange()
{
    if (m_onSessionChange)
        m_onSessionChange();
}

void PaneModel::emitTabsChanged()
{
    announceChange(m_tabsAnnounced, &PaneModel::tabsChanged);
    // Any change of tabs can change the active location, so the rows are told which folder is
    // shown.
    noteShownFolder();
}

void PaneModel::setActiveTabID(const QUuid &id)
{
    if (id != m_tabs.activeID()) {
        m_tabs.setActiveID(id);
        announceValue(&PaneModel::activeTabIDChanged);
    }
    // Runs even when the ID is unchanged, so the rows learn the folder of a tab whose location
    // changed.
    noteShownFolder();
}

void PaneModel::runActivationSteps(SessionNotice session, TerminalFollow terminal,
                                   const std::optional<QString> &selecting, std::optional<FolderListing> listed)
{
    // Whatever the pane shows next, a navigation still waiting for its folder
    // no longer applies.
    dropPendingNavigation();
    // With byCaller the caller sends the session notice itself, once its own changes are done.
    if (session == SessionNotice::first)
        notifySessionChange();
    // The filter, selection and cursor are reset before the new listing, so restoreCursor() then
    // starts from `selecting` alone.
    setFilterQuery(QString());
    setSelection({});
    setCursorURL(std::nullopt);
    // A listing made in advance is used only if it was made with the current hidden-files setting;
    // otherwise the folder is listed again.
    if (listed && listed->showHidden == m_showHidden)
        applyFolderListing(std::move(*listed), selecting);
    else
        reload(selecting);
    // A hidden terminal is not moved; it gets the location when it is next shown.
    if (terminal == TerminalFollow::follow && m_terminalVisible)
        m_terminal->changeDirectory(activeTab().location);
}

void PaneModel::addTab(const std::optional<QString> &location, const std::optional<QString> &selecting)
{
    const Step step(*this);
    // With no location the new tab opens the folder the active tab shows.
    const QString folder = location ? *location : activeTab().location;
    PaneTab tab = PaneTab::make(folder);
    const QUuid id = tab.id;
    m_tabs.append(std::move(tab));
    emitTabsChanged();
    setActiveTabID(id);
    runActivationSteps(SessionNotice::first, TerminalFollow::follow, selecting);
}

void PaneModel::activateAfterRemoval(qsizetype removedIndex)
{
    // The tab that took the removed one's place becomes active, or the last tab when the last one
    // was removed: removing index 2 of 3 leaves 2 tabs, and min(2, 1) selects index 1.
    const qsizetype next = std::min(removedIndex, m_tabs.size() - 1);
    setActiveTabID(m_tabs.at(next).id);
    // byCaller: closeTab and detachTab send the session notice themselves when they end.
    runActivationSteps(SessionNotice::byCaller, TerminalFollow::follow, std::nullopt);
}

void PaneModel::closeTab(const QUuid &id)
{
    // The last remaining tab cannot be closed.
    if (m_tabs.size() < 2)
        return;
    const qsizetype index = m_tabs.indexOf(id);
    if (index < 0)
        return;
    const Step step(*this);
    const bool wasActive = id == m_tabs.activeID();
    // forget() reports whether the tab had folder sizes remembered, which is the only case that
    // changes the folder-size choice.
    if (m_folderSizes.forget(id))
        announceChange(m_folderSizeChoiceAnnounced, &PaneModel::folderSizeChoiceChanged);
    m_tabs.removeAt(index);
    emitTabsChanged();
    if (wasActive)
        activateAfterRemoval(index);
    notifySessionChange();
}

void PaneModel::selectTab(const QUuid &id)
{
    if (m_tabs.indexOf(id) < 0)
        return;
    const Step step(*this);
    setActiveTabID(id);
    runActivationSteps(SessionNotice::first, TerminalFollow::follow, std::nullopt);
}

bool PaneModel::canMoveTab(const QUuid &id) const
{
    return m_tabs.canMove(id);
}

bool PaneModel::moveTab(const QUuid &id, qsizetype destination)
{
    if (!m_tabs.move(id, destination))
        return false;
    emitTabsChanged();
    notifySessionChange();
    return true;
}

std::optional<DetachedPaneTab> PaneModel::detachTab(const QUuid &id)
{
    const qsizetype index = m_tabs.indexOf(id);
    // Index 0 is refused as well as unknown IDs, so the first tab is never detached.
    if (index <= 0)
        return std::nullopt;
    const Step step(*this);
    const bool wasActive = id == m_tabs.activeID();
    DetachedPaneTab detached{m_tabs.takeAt(index), false};
    detached.calculatesFolderSizes = m_folderSizes.forget(id);
    if (detached.calculatesFolderSizes)
        announceChange(m_folderSizeChoiceAnnounced, &PaneModel::folderSizeChoiceChanged);
    emitTabsChanged();
    if (wasActive)
        activateAfterRemoval(index);
    notifySessionChange();
    return detached;
}

void PaneModel::adoptTab(const DetachedPaneTab &detached, qsizetype index)
{
    const Step step(*this);
    // Clamped to [1, size], so an adopted tab never becomes the first tab: with 3 tabs, index 0
    // gives 1 and index 10 gives 3, which appends it.
    const qsizetype position = std::clamp<qsizetype>(index, 1, m_tabs.size());
    m_tabs.insert(position, detached.tab);
    if (detached.calculatesFolderSizes) {
        m_folderSizes.remember(detached.tab.id);
        announceChange(m_folderSizeChoiceAnnounced, &PaneModel::folderSizeChoiceChanged);
    }
    emitTabsChanged();
    setActiveTabID(detached.tab.id);
    runActivationSteps(SessionNotice::first, TerminalFollow::follow, std::nullopt);
}

void PaneModel::revealInTab(const QString &folder, const std::optional<QString> &selecting)
{
    const Step step(*this);
    // Standardised the same way navigation stores locations, so it compares equal to an open tab's
    // location.
    const QString location = PathNames::standardizedFromRoot(folder);
    for (const PaneTab &tab : m_tabs.tabs()) {
        // Search-results tabs are skipped even when their root is this folder.
        if (!tab.isSearchResults() && tab.location == location) {
            const QUuid id = tab.id;
            selectTab(id);
            // The listing that selectTab started is superseded by this one, which
            // alone is applied and puts the cursor on the entry.
            reload(selecting);
            return;
        }
    }
    // No folder tab shows it, so a new tab opens there.
    addTab(location, selecting);
}

void PaneModel::showSearchResults(const QList<SearchMatch> &matches, const QString &query, const QString &root)
{
    const Step step(*this);
    const QString caption = query.isEmpty() ? QStringLiteral("Search results") : QStringLiteral("Search: ") + query;
    QList<FileItem> entries;
    entries.reserve(matches.size());
    for (const SearchMatch &match : matches)
        entries.append(match.item);
    const QString location = PathNames::standardizedFromRoot(root);
    // The tab carries the matches as its own entries, which is what makes reload() re-read them
    // instead of listing the location.
    PaneTab tab{QUuid::createUuid(), location, caption, {location}, 0, std::move(entries)};
    const QUuid id = tab.id;
    m_tabs.append(std::move(tab));
    emitTabsChanged();
    setActiveTabID(id);
    // The activation steps without the terminal follow: the shell stays where it is.
    runActivationSteps(SessionNotice::first, TerminalFollow::stay, std::nullopt);
}

// ---------------------------------------------------------------------------
// Navigation

void PaneModel::navigate(const QString &folder, bool recordHistory, const std::optional<QString> &selecting)
{
    const Step step(*this);
    // A newer request supersedes the one still waiting, also when it fails.
    const bool superseded = dropPendingNavigation();
    const QString target = PathNames::standardizedFromRoot(folder);
    // Both checks come before any work. refuseUnreadableName() sets its own message, so only an
    // empty folder gets the missing-folder one.
    if (folder.isEmpty() || refuseUnreadableName(target)) {
        if (folder.isEmpty())
            setErrorMessage(missingFolderMessage);
        // The dropped navigation had turned loading on; settleLoading() recomputes it from what
        // still runs.
        if (superseded)
            settleLoading();
        return;
    }
    startNavigation([target] { return std::optional<QString>(target); }, recordHistory, selecting);
    // The pending folder is what goUp() reads while this request is still waiting.
    m_navigation.setPendingFolder(target);
}

void PaneModel::navigateToTypedPath(const QString &text)
{
    const Step step(*this);
    const bool superseded = dropPendingNavigation();
    // Checked on the GUI thread before a request is begun, so a NUL never reaches the worker.
    if (text.contains(QChar(0))) {
        // A NUL cannot name a folder: the same answer as any missing folder.
        setErrorMessage(missingFolderMessage);
        if (superseded)
            settleLoading();
        return;
    }
    // "~user" asks the user database, which may sit on a server: that and the
    // folder check run off the GUI thread.
    const QString relativeTo = activeTab().location;
    // Unlike navigate(), no pending folder is set here: the target is known only once the worker
    // expands the text.
    startNavigation([text, relativeTo] { return FileSystemService::expandedURL(text, relativeTo); }, true,
                    std::nullopt);
}

bool PaneModel::refuseUnreadableName(const QString &target)
{
    // A listed name that was not valid UTF-8 (see PathNames): encoded back it
    // names another folder (or none), never the one listed. A name that
    // really holds U+FFFD is text like any other.
    if (!PathNames::holdsUndecodedBytes(target))
        return false;
    // The path is split so that the message names the component at fault: in /home/x/y with only y
    // unreadable, the message shows y alone.
    const QStringList names = target.split(QLatin1Char('/'));
    const auto unreadable = std::find_if(names.cbegin(), names.cend(),
                                         [](const QString &name) { return PathNames::holdsUndecodedBytes(name); });
    setErrorMessage(QStringLiteral("The folder \u201c%1\u201d cannot be opened: its name is not valid text.")
                        .arg(PathNames::displayed(*unreadable)));
    return true;
}

void PaneModel::startNavigation(std::function<std::optional<QString>()> resolveTarget, bool recordHistory,
                                const std::optional<QString> &selecting)
{
    // Nothing changes until the folder answers: the pane keeps its tab, rows,
    // filter, cursor and selection and only shows that it is loading. The
    // folder is checked and listed in one go off the GUI thread; the answer
    // then commits the location, the history and the rows in one step.
    const quint64 request = m_navigation.begin();
    // Loading is shown at once; the rows stay those of the current folder.
    setLoading(true);
    // The filter is cleared when the folder is shown: large listings are
    // ordered for no filter.
    OrderingRequest ordering = orderingRequest();
    ordering.query.clear();
    // Stamped now: a listing of the target that another pane began since the
    // pane asked may be joined. The next navigation supersedes it.
    const SharedListings::Request asked
        = SharedListings::request(QString(), m_showHidden, needsCommentsAndTags(), &m_navigation);
    PaneNavigationRunner::run(this, std::move(resolveTarget), m_listing.lister(), asked, ordering,
                              [this, request, recordHistory, selecting](std::optional<QString> target,
                                                                        std::optional<FolderListing> listed) {
                                  finishNavigation(request, std::move(target), recordHistory, selecting,
                                                   std::move(listed));
                              });
}

void PaneModel::finishNavigation(quint64 request, std::optional<QString> target, bool recordHistory,
                                 const std::optional<QString> &selecting, std::optional<FolderListing> listed)
{
    // finish() is false for any request that a later begin() or drop() replaced.
    if (!m_navigation.finish(request))
        return; // superseded
    const Step step(*this);
    if (!listed) {
        // A name that is not text gets the message that says why.
        if (!target || !refuseUnreadableName(*target))
            setErrorMessage(missingFolderMessage);
        // Loading is settled rather than cleared, because a reload or an ordering of the current
        // folder may still run.
        settleLoading();
        return;
    }
    const PaneTab before = activeTab();
    // visit() moves the active tab to the target and records it in history when recordHistory
    // asks.
    m_tabs.visit(*target, recordHistory);
    if (activeTab() != before) // the folder shown again leaves it as it was
        emitTabsChanged();
    // The listing is passed on, so the activation applies it instead of listing the folder again.
    runActivationSteps(SessionNotice::first, TerminalFollow::follow, selecting, std::move(listed));
}

bool PaneModel::dropPendingNavigation()
{
    return m_navigation.drop();
}

void PaneModel::settleLoading()
{
    // Loading stays on while a listing, an ordering or a navigation is outstanding.
    setLoading(m_listing.isInFlight() || m_orderingInFlight || m_navigation.isPending());
}

void PaneModel::goUp()
{
    // Up from the folder on its way, if any: going up twice in quick
    // succession goes up two levels, as it would if each answered at once.
    const QString location = m_navigation.isPending() && m_navigation.pendingFolder() ? *m_navigation.pendingFolder()
                                                                                      : activeTab().location;
    // The root has no parent.
    if (location == QLatin1String("/"))
        return;
    // The folder being left is passed as `selecting`, so the cursor lands on it in its parent.
    navigate(PathNames::parentPath(location), true, location);
}

void PaneModel::goBack()
{
    // At the start of history stepBack() fails and nothing is announced.
    if (!m_tabs.stepBack())
        return;
    const Step step(*this);
    emitTabsChanged();
    runActivationSteps(SessionNotice::first, TerminalFollow::follow, std::nullopt);
}

void PaneModel::goForward()
{
    if (!m_tabs.stepForward())
        return;
    const Step step(*this);
    emitTabsChanged();
    runActivationSteps(SessionNotice::first, TerminalFollow::follow, std::nullopt);
}

bool PaneModel::canGoForward() const
{
    return m_tabs.canGoForward();
}

// ---------------------------------------------------------------------------
// Listing

void PaneModel::setListerForTesting(Lister lister)
{
    m_listing.setLister(std::move(lister));
}

bool PaneModel::waitForListingThreadsForTesting(int timeoutMs)
{
    // A navigation's check hands its listing to the pool before it counts as done.
    return PathProbe::waitForQuestionsForTesting(timeoutMs) && ListingPool::workers()->waitForDone(timeoutMs);
}

void PaneModel::reload(const std::optional<QString> &selecting)
{
    const Step step(*this);
    // A size calculation for the old rows would report folders of a listing that is being
    // replaced.
    cancelFolderSizeCalculation();
    // Every request supersedes the ones still running.
    const quint64 generation = m_listing.next();
    PaneTab &tab = m_tabs.active();

    if (tab.isSearchResults()) {
        // The entries are read again on the listing pool (a search may have
        // found hundreds of thousands) and ranked there, like a folder listing;
        // the result lands only while this request is the newest and its tab is
        // still the active search-results tab.
        const QUuid tabID = tab.id;
        const QList<FileItem> previous = *tab.virtualItems; // shared, not copied
        setLoading(true);
        setErrorMessage(std::nullopt);
        setAccessDenied(false);
        m_listing.setInFlight(true);
        const OrderingRequest request = orderingRequest();
        PaneListingRunner::reread(this, previous, request,
                                  [this, generation, tabID, selecting, request](PaneListingRunner::Reread reread) {
                                      // A newer reload of the pane supersedes this one.
                                      if (generation != m_listing.generation())
                                          return;
                                      PaneTab &active = m_tabs.active();
                                      // Dropped if the user switched tabs, or the tab stopped
                                      // being search results, while the re-read ran.
                                      if (active.id != tabID || !active.isSearchResults())
                                          return;
                                      const Step step(*this);
                                      m_listing.setInFlight(false);
                                      m_listedCommentsAndTags = true; // loaded one by one, with everything
                                      // The tab is updated, and tabsChanged raised, only when the
                                      // re-read found a difference.
                                      if (active.virtualItems != reread.entries) {
                                          active.virtualItems = reread.entries;
                                          announceChange(m_tabsAnnounced, &PaneModel::tabsChanged);
                                      }
                                      setItems(std::move(reread.entries), std::move(reread.index),
                                               stillWanted(request, std::move(reread.ordering)));
                                      finishListing(selecting);
                                  });
        return;
    }

    const QString folder = tab.location;
    const bool showHidden = m_showHidden;
    setLoading(true);
    setErrorMessage(std::nullopt);
    setAccessDenied(false);

    m_listing.setInFlight(true);
    // The pane's next reload supersedes this one.
    m_listing.listFolder(this, SharedListings::request(folder, showHidden, needsCommentsAndTags(), &m_listing),
                         orderingRequest(), [this, generation, selecting](FolderListing listed) {
                             applyListing(generation, listed.folder, listed.result, std::move(listed.index),
                                          stillWanted(listed.request, std::move(listed.ordering)), selecting,
                                          listed.commentsAndTags);
                         });
}

void PaneModel::applyFolderListing(FolderListing listed, const std::optional<QString> &selecting)
{
    // The steps of reload() with the listing already made: the navigation
    // listed the folder before it showed it.
    cancelFolderSizeCalculation();
    // A new generation makes any reload still running stale, so only this listing is applied.
    const quint64 generation = m_listing.next();
    setErrorMessage(std::nullopt);
    setAccessDenied(false);
    // Marked in flight so that applyListing() clears it exactly as it does for reload's answer.
    m_listing.setInFlight(true);
    applyListing(generation, listed.folder, listed.result, std::move(listed.index),
                 stillWanted(listed.request, std::move(listed.ordering)), selecting, listed.commentsAndTags);
}

PaneModel::OrderingRequest PaneModel::orderingRequest() const
{
    OrderingRequest request{m_sort, m_ascending, m_filterQuery, {}};
    // Ready sizes go into the request only when sorting by size, so under other sorts a change of
    // folder sizes never makes an ordering look stale.
    if (m_sort == FileSort::size)
        request.readySizes = Ordering::readySizes(m_folderSizes.sizes());
    return request;
}

std::optional<PaneModel::Ordering> PaneModel::stillWanted(const OrderingRequest &request,
                                                          std::optional<Ordering> ordering) const
{
    if (!ordering)
        return std::nullopt;
    const OrderingRequest now = orderingRequest();
    // An ordering made for any other combination is discarded, and the rows are ordered again from
    // the listing.
    if (request.sort != now.sort || request.ascending != now.ascending || request.query != now.query
        || request.readySizes != now.readySizes)
        return std::nullopt; // asked for another order meanwhile: computed again
    return ordering;
}

void PaneModel::applyListing(quint64 generation, const QString &folder, const FileSystemResult<QList<FileItem>> &result,
                             std::shared_ptr<const PaneListingIndex> index, std::optional<Ordering> ordering,
                             const std::optional<QString> &selecting, bool commentsAndTags)
{
    const PaneTab &tab = activeTab();
    // The answer is also dropped once the active tab shows search results or another folder.
    if (generation != m_listing.generation() || tab.isSearchResults() || tab.location != folder)
        return; // a newer request owns the listing state
    // A large listing without a usable ordering gets one made on the pool first. The callback
    // re-enters here with the same generation; if the request changed again, stillWanted() rejects
    // the result and this repeats until an ordering matches.
    if (result.ok() && !ordering && index && index->size() >= PaneOrdering::backgroundThreshold()) {
        // The sort or filter changed while the folder was listed: the listing
        // is shown once its orders for them are made, on the pool (the pane
        // stays loading with its last rows until then).
        const OrderingRequest request = orderingRequest();
        PaneListingRunner::order(this, index, request,
                                 [this, generation, folder, result, index, selecting, commentsAndTags,
                                  request](std::optional<Ordering> made) {
                                     applyListing(generation, folder, result, index,
                                                  stillWanted(request, std::move(made)), selecting, commentsAndTags);
                                 });
        return;
    }
    const Step step(*this);
    m_listing.setInFlight(false);
    m_listedCommentsAndTags = commentsAndTags;
    if (result.ok()) {
        setItems(result.value(), std::move(index), std::move(ordering));
        finishListing(selecting);
        // Only the listing that listCommentsAndTagsIfNeeded() started carries this generation.
        if (generation == m_commentsAndTagsGeneration) {
            // Listed again only to read comments and tags: the selection stays.
            QSet<QString> kept;
            // finishListing() has already collapsed the selection to the cursor. Here the earlier
            // selection is restored, minus paths no longer shown: of 3 selected with one deleted
            // meanwhile, 2 are kept.
            for (const QString &url : std::as_const(m_selectionKeptForCommentsAndTags)) {
                if (isDisplayed(url))
                    kept.insert(url);
            }
            m_selectionKeptForCommentsAndTags.clear();
            if (!kept.isEmpty())
                setSelection(kept);
        }
        // A column or sort that reads them was chosen while this was listed.
        listCommentsAndTagsIfNeeded();
        return;
    }
    // On failure the rows, selection and cursor are cleared; loading stays on only while a
    // navigation is pending.
    setItems({});
    setSelection({});
    setCursorURL(std::nullopt);
    setErrorMessage(result.error().description);
    setAccessDenied(result.error().isPermissionError());
    setLoading(m_navigation.isPending());
}

bool PaneModel::needsCommentsAndTags() const
{
    return m_visibleListColumns.contains(FileListColumn::comments)
        || m_visibleListColumns.contains(FileListColumn::tags) || m_sort == FileSort::comments
        || m_sort == FileSort::tags;
}

void PaneModel::listCommentsAndTagsIfNeeded()
{
    // Listings leave the comments and tags out unless something shows them
    // (one system call per entry less); the first column or sort that reads
    // them lists the folder again with them.
    if (m_listedCommentsAndTags || !needsCommentsAndTags() || m_listing.isInFlight() || m_navigation.isPending())
        return;
    // The selection is saved before reload(), because finishListing() will reset it to the cursor;
    // applyListing() restores it.
    const QSet<QString> selection = m_selection;
    reload(m_cursorURL);
    // Read after reload(), which advanced the generation, so it names that listing.
    m_commentsAndTagsGeneration = m_listing.generation();
    m_selectionKeptForCommentsAndTags = selection;
}

void PaneModel::finishListing(const std::optional<QString> &selecting)
{
    // Sizes are kept only for folders still in the new listing.
    retainFolderSizes(m_rows.items());
    setLoading(m_orderingInFlight || m_navigation.isPending());
    // The cursor is placed first; folder sizes then start for the rows now shown.
    restoreCursor(selecting);
    calculateFolderSizesIfNeeded();
}

void PaneModel::releaseInBackground(PaneDisplayRows rows)
{
    ListingPool::releaseInBackground(std::move(rows));
}

void PaneModel::setBackgroundOrderingThresholdForTesting(qsizetype entries)
{
    PaneOrdering::setBackgroundThreshold(entries);
}

void PaneModel::setItems(QList<FileItem> items, std::shared_ptr<const PaneListingIndex> index,
                         std::optional<Ordering> ordering)
{
    // Orders still being computed belong to the listing replaced here.
    ++m_orderingGeneration;
    m_orderingInFlight = false;
    m_sortPending = false;
    // The rows get a request with no ready sizes; those matter only to orderings made on the pool.
    m_rows.setItems(std::move(items), std::move(index), std::move(ordering), {m_sort, m_ascending, m_filterQuery, {}});
    announceChange(m_itemsAnnounced, &PaneModel::itemsChanged);
    announceDisplayItems();
}

void PaneModel::setShowHidden(bool show)
{
    if (show == m_showHidden)
        return;
    m_showHidden = show;
    announceValue(&PaneModel::showHiddenChanged);
}

bool PaneModel::isWaitingForThread() const
{
    // Reports waiting only for a pool the pane is actually using: listings while loading, the size
    // service while calculating.
    return (m_isLoading && ListingPool::workers()->isWaitingForThread())
        || (isCalculatingFolderSizes() && m_folderSizes.service() && m_folderSizes.service()->isWaitingForThread());
}

void PaneModel::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    announceValue(&PaneModel::isLoadingChanged);
}

void PaneModel::setErrorMessage(const std::optional<QString> &message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    announceValue(&PaneModel::errorMessageChanged);
}

void PaneModel::setAccessDenied(bool denied)
{
    if (denied == m_accessDenied)
        return;
    m_accessDenied = denied;
    announceValue(&PaneModel::accessDeniedChanged);
}

// ---------------------------------------------------------------------------
// Rows

void PaneModel::noteShownFolder()
{
    if (m_rows.noteShownFolder(activeTab().location))
        announceDisplayItems();
}

const QList<FileItem> &PaneModel::sortedItems() const
{
    return m_rows.sortedItems();
}

const QList<FileItem> &PaneModel::filteredItems() const
{
    return m_rows.filteredItems();
}

const PaneDisplayRows &PaneModel::displayItems() const
{
    return m_rows.displayItems();
}

qsizetype PaneModel::displayRow(const QString &path) const
{
    return m_rows.displayRow(path);
}

QList<FileItem> PaneModel::selectedItems() const
{
    return m_rows.selectedItems(m_selection);
}

qint64 PaneModel::selectedSize() const
{
    // Folders are left out of the total.
    qint64 total = 0;
    for (const FileItem &item : selectedItems()) {
        if (!item.isDirectory)
            total += item.size;
    }
    return total;
}

// ---------------------------------------------------------------------------
// Cursor and selection

void PaneModel::setSelection(const QSet<QString> &selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    announceValue(&PaneModel::selectionChanged);
}

void PaneModel::setCursorURL(const std::optional<QString> &path)
{
    if (path == m_cursorURL)
        return;
    m_cursorURL = path;
    announceValue(&PaneModel::cursorURLChanged);
}

void PaneModel::restoreCursor(const std::optional<QString> &selecting)
{
    // Precedence: the entry asked for, then the current cursor, then any selected path. QSet has
    // no defined order, so with several selected the pick is arbitrary.
    std::optional<QString> candidate = selecting;
    if (!candidate)
        candidate = m_cursorURL;
    if (!candidate && !m_selection.isEmpty())
        candidate = *m_selection.cbegin();

    std::optional<QString> cursor;
    // A candidate that is not shown falls back to the first row, or to no cursor when nothing is
    // shown.
    if (candidate && isDisplayed(*candidate))
        cursor = candidate;
    else if (!displayItems().isEmpty())
        cursor = displayItems().constFirst().url;

    setCursorURL(cursor);
    // The selection collapses to the cursor alone.
    setSelection(cursor ? QSet<QString>{*cursor} : QSet<QString>{});
}

void PaneModel::ensureCursor()
{
    const PaneDisplayRows &display = displayItems();
    if (display.isEmpty()) {
        setCursorURL(std::nullopt);
        setSelection({});
        return;
    }
    // The cursor is kept if still shown; otherwise it moves to the first row.
    const QString cursor = m_cursorURL && isDisplayed(*m_cursorURL) ? *m_cursorURL : display.constFirst().url;
    setCursorURL(cursor);
    // An existing selection is left as it is; only an empty one gets the cursor.
    if (m_selection.isEmpty())
        setSelection({cursor});
}

std::optional<FileItem> PaneModel::itemAtCursor() const
{
    const PaneDisplayRows &display = displayItems();
    // With no cursor the first row counts as the one at the cursor.
    if (!m_cursorURL) {
        if (display.isEmpty())
            return std::nullopt;
        return display.constFirst();
    }
    const qsizetype row = displayRow(*m_cursorURL);
    // A cursor on a row the filter hides yields nothing rather than another row.
    if (row < 0)
        return std::nullopt;
    return display.at(row);
}

void PaneModel::moveCursor(CursorMovement movement)
{
    const PaneDisplayRows &display = displayItems();
    const qsizetype n = display.size();
    if (n == 0)
        return;
    // A cursor that is not shown gives -1, which is clamped to row 0.
    const qsizetype current = m_cursorURL ? std::max<qsizetype>(displayRow(*m_cursorURL), 0) : 0;
    // The grid view keeps its column count at 1 or more; guard anyway, a 0 step would freeze the cursor.
    const qsizetype step = m_viewMode == PaneViewMode::grid ? std::max(1, m_gridColumnCount) : 1;
    // Moves are clamped to [0, n - 1]: in a grid of 4 columns with 7 rows, up from 5 gives 1, and
    // down from 5 gives min(9, 6) = 6.
    qsizetype next = current;
    switch (movement) {
    case CursorMovement::left:
        next = std::max<qsizetype>(current - 1, 0);
        break;
    case CursorMovement::right:
        next = std::min(current + 1, n - 1);
        break;
    case CursorMovement::up:
        next = std::max<qsizetype>(current - step, 0);
        break;
    case CursorMovement::down:
        next = std::min(current + step, n - 1);
        break;
    case CursorMovement::home:
        next = 0;
        break;
    case CursorMovement::end:
        next = n - 1;
        break;
    case CursorMovement::pageUp:
        next = std::max<qsizetype>(current - cursorPage, 0);
        break;
    case CursorMovement::pageDown:
        next = std::min(current + cursorPage, n - 1);
        break;
    }
    const QString path = display.at(next).url;
    setCursorURL(path);
    // Every move collapses the selection to the new cursor.
    setSelection({path});
}

// ---------------------------------------------------------------------------
// Filter

void PaneModel::setFilterQuery(const QString &query)
{
    if (query == m_filterQuery)
        return;
    const Step step(*this);
    m_filterQuery = query;
    // A filter change alone needs no new sort, only new filtering.
    const bool applied = reorder(false);
    announceValue(&PaneModel::filterQueryChanged);
    if (!applied)
        return; // applyOrdering() finishes it
    announceDisplayItems();
    reconcileSelectionWithFilter();
}

bool PaneModel::reorder(bool sortChanged)
{
    // The flag accumulates: if the sort changes and then the filter changes before the pool
    // answers, the listing is still sorted again.
    m_sortPending = m_sortPending || sortChanged;
    // Small listings, and rows that are not yet the shown folder's, are ordered here, lazily.
    if (m_rows.items().size() < PaneOrdering::backgroundThreshold() || !m_rows.itemsMatchShownFolder()) {
        // Cheap enough here: the orders are made again on the next read.
        ++m_orderingGeneration;
        const bool resort = m_sortPending || !m_rows.hasSortedOrder();
        m_sortPending = false;
        // A dropped pool ordering had kept loading on; it is cleared unless a listing still runs.
        if (std::exchange(m_orderingInFlight, false) && !m_listing.isInFlight())
            setLoading(m_navigation.isPending()); // an order still being made for these items is dropped
        m_rows.orderOnRead({m_sort, m_ascending, m_filterQuery, {}}, resort);
        return true;
    }

    // On the listing pool; the rows shown stay those of the last applied order.
    const OrderingRequest request = orderingRequest();
    // When only the filter changed, the applied sort is reused; nullptr makes the worker sort
    // again.
    std::shared_ptr<const std::vector<qsizetype>> sorted = m_sortPending ? nullptr : m_rows.appliedSortedOrder();
    std::shared_ptr<const std::vector<qsizetype>> narrowFrom;
    // When Ordering::extendsQuery accepts the new query against the applied one, the worker
    // filters only among the previously filtered positions.
    if (sorted && m_rows.appliedFilteredOrder() && Ordering::extendsQuery(request.query, m_rows.appliedQuery()))
        narrowFrom = m_rows.appliedFilteredOrder();
    const quint64 generation = ++m_orderingGeneration;
    m_orderingInFlight = true;
    if (!m_isLoading)
        setLoading(true);
    QPointer<PaneModel> self(this);
    ListingPool::workers()->start(
        [self, generation, items = m_rows.items(), index = m_rows.index(), request, sorted, narrowFrom] {
            const std::shared_ptr<const PaneListingIndex> ranked
                = index ? index : std::make_shared<const PaneListingIndex>(PaneListingIndex::build(items));
            Ordering ordering = Ordering::compute(items, *ranked, request, sorted, narrowFrom.get(), true);
            QCoreApplication *app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [self, generation, request, ordering = std::move(ordering)]() mutable {
                    // Only the newest ordering is applied; reorder() and setItems() both advance
                    // the generation.
                    if (self && generation == self->m_orderingGeneration)
                        self->applyOrdering(request, std::move(ordering));
                },
                Qt::QueuedConnection);
        });
    return false;
}

void PaneModel::applyOrdering(const OrderingRequest &request, Ordering ordering)
{
    const Step step(*this);
    m_orderingInFlight = false;
    m_sortPending = false;
    // applyOrdering() on the rows reports whether the filter changed, which is the only case where
    // the selection must be checked against the rows.
    const bool queryChanged = m_rows.applyOrdering(request, std::move(ordering));
    if (!m_listing.isInFlight())
        setLoading(m_navigation.isPending());
    announceDisplayItems();
    if (queryChanged)
        reconcileSelectionWithFilter();
}

void PaneModel::reconcileSelectionWithFilter()
{
    QSet<QString> reduced;
    for (const QString &path : std::as_const(m_selection)) {
        if (isDisplayed(path))
            reduced.insert(path);
    }
    if (m_cursorURL && isDisplayed(*m_cursorURL)) {
        // If the cursor is still shown, the selection keeps its shown paths, or just the cursor
        // when none of them is shown.
        setSelection(reduced.isEmpty() ? QSet<QString>{*m_cursorURL} : reduced);
        return;
    }
    std::optional<QString> cursor;
    const PaneDisplayRows &display = displayItems();
    // The parent-entry row is skipped when choosing a new cursor, unless it is the only row.
    const qsizetype firstEntry = display.hasParentEntry() ? 1 : 0;
    if (display.size() > firstEntry)
        cursor = display.at(firstEntry).url;
    else if (!display.isEmpty())
        cursor = display.constFirst().url;
    setCursorURL(cursor);
    setSelection(cursor ? QSet<QString>{*cursor} : QSet<QString>{});
}

void PaneModel::deleteLastFilterCharacter()
{
    if (m_filterQuery.isEmpty())
        return;
    // Deletes a whole grapheme: an e followed by a combining accent goes as one, not one code unit
    // at a time.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_filterQuery);
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    setFilterQuery(m_filterQuery.left(start < 0 ? 0 : start));
}

// ---------------------------------------------------------------------------
// Presentation and columns

void PaneModel::setSort(FileSort sort)
{
    if (sort == m_sort)
        return;
    const Step step(*this);
    m_sort = sort;
    const bool applied = reorder(true);
    announceValue(&PaneModel::sortChanged);
    if (applied)
        announceDisplayItems();
    // Sorting by comments or tags may require listing the folder again to read them.
    listCommentsAndTagsIfNeeded();
}

void PaneModel::setSortOrder(FileSort sort, bool ascending)
{
    const bool sortChanges = sort != m_sort;
    const bool directionChanges = ascending != m_ascending;
    if (!sortChanges && !directionChanges)
        return;
    const Step step(*this);
    m_sort = sort;
    m_ascending = ascending;
    const bool applied = reorder(true);
    if (sortChanges)
        announceValue(&PaneModel::sortChanged);
    if (directionChanges)
        announceValue(&PaneModel::ascendingChanged);
    if (applied)
        announceDisplayItems();
    listCommentsAndTagsIfNeeded();
}

void PaneModel::setAscending(bool ascending)
{
    if (ascending == m_ascending)
        return;
    const Step step(*this);
    m_ascending = ascending;
    const bool applied = reorder(true);
    announceValue(&PaneModel::ascendingChanged);
    if (applied)
        announceDisplayItems();
}

void PaneModel::setViewMode(PaneViewMode mode)
{
    if (mode == m_viewMode)
        return;
    m_viewMode = mode;
    announceValue(&PaneModel::viewModeChanged);
}

void PaneModel::setGridIconSize(double size)
{
    if (size == m_gridIconSize)
        return;
    m_gridIconSize = size;
    announceValue(&PaneModel::gridIconSizeChanged);
}

double PaneModel::listColumnWidth(FileListColumn column) const
{
    return m_listColumnWidths.value(column, defaultWidth(column));
}

void PaneModel::setListColumn(FileListColumn column, bool isVisible)
{
    const Step step(*this);
    if (isVisible) {
        if (m_visibleListColumns.contains(column))
            return;
        m_visibleListColumns.insert(column);
        announceValue(&PaneModel::visibleListColumnsChanged);
        listCommentsAndTagsIfNeeded();
        return;
    }
    if (m_visibleListColumns.remove(column))
        announceValue(&PaneModel::visibleListColumnsChanged);
    // Hiding the column the pane is sorted by falls back to name, ascending.
    if (m_sort == sortKey(column))
        setSortOrder(FileSort::name, true);
}

void PaneModel::setListColumnWidth(FileListColumn column, double width)
{
    // Written so that NaN becomes the minimum.
    if (!(width > minimumWidth(column)))
        width = minimumWidth(column);
    if (width > maximumWidth(column))
        width = maximumWidth(column);
    const auto it = m_listColumnWidths.constFind(column);
    // Writing the same width again raises no signal.
    if (it != m_listColumnWidths.cend() && it.value() == width)
        return;
    m_listColumnWidths.insert(column, width);
    announceValue(&PaneModel::listColumnWidthsChanged);
}

double PaneModel::minimumListWidth() const
{
    // 148 plus width + 5 for each visible column, capped at 560: columns of 100 and 80 give 148 +
    // 105 + 85 = 338.
    double total = 148;
    for (FileListColumn column : allFileListColumns()) {
        if (m_visibleListColumns.contains(column))
            total += listColumnWidth(column) + 5;
    }
    return std::min(total, 560.0);
}

// ---------------------------------------------------------------------------
// Folder sizes

void PaneModel::setFolderSizes(QHash<QString, FolderSizeState> sizes)
{
    // While sorted by size, the order depends on the ready sizes.
    if (sizes == m_folderSizes.sizes())
        return;
    bool reorders = false;
    if (m_sort == FileSort::size) {
        // Only a change in which sizes are ready affects a size sort; sizes still being calculated
        // do not.
        reorders = Ordering::readySizes(sizes) != Ordering::readySizes(m_folderSizes.sizes());
    }
    m_folderSizes.setSizes(std::move(sizes));
    // reorder() is called only when the order depends on the change.
    const bool applied = reorders && reorder(true);
    announceValue(&PaneModel::folderSizesChanged);
    if (applied)
        announceDisplayItems();
}

void PaneModel::setCalculatingFolderSizes(bool calculating)
{
    if (calculating == m_folderSizes.isCalculating())
        return;
    m_folderSizes.setCalculating(calculating);
    announceValue(&PaneModel::isCalculatingFolderSizesChanged);
}

bool PaneModel::folderSizesEnabledForActiveTab() const
{
    return m_folderSizes.enabledFor(activeTab().id);
}

void PaneModel::calculateFolderSizesForTab(FolderSizeOptions options)
{
    const Step step(*this);
    // The choice is stored for the tab, so the tab keeps calculating sizes when it is listed
    // again.
    if (options.rememberForTab && !m_folderSizes.isRememberedFor(activeTab().id)) {
        m_folderSizes.remember(activeTab().id);
        announceChange(m_folderSizeChoiceAnnounced, &PaneModel::folderSizeChoiceChanged);
    }
    const QStringList folders = PaneFolderSizes::foldersOf(m_rows.items());
    // With no folders the method returns before cancelling, so a calculation already running
    // continues.
    if (folders.isEmpty())
        return;
    cancelFolderSizeCalculation();

    const std::shared_ptr<FolderSizeRun> run = m_folderSizes.begin(activeTab().id, folders, options.forceRefresh);
    setCalculatingFolderSizes(true);
    // The folders being measured are marked as calculating before the run starts.
    setFolderSizes(m_folderSizes.withCalculating(folders));

    // The calculation begins from the event loop, like a task the pane starts;
    // it holds the pane weakly (the timer dies with the pane).
    QTimer::singleShot(0, this, [this, run] {
        run->start(m_folderSizes.service(), this,
                   [this](const std::shared_ptr<FolderSizeRun> &done) { finishFolderSizeRun(done); });
    });
}

void PaneModel::finishFolderSizeRun(const std::shared_ptr<FolderSizeRun> &run)
{
    // Results of a run that a newer one replaced, or that belongs to another tab, are dropped.
    if (!m_folderSizes.isCurrent(*run, m_tabs.activeID()))
        return;
    const Step step(*this);
    setFolderSizes(m_folderSizes.withResults(*run));
    setCalculatingFolderSizes(false);
    m_folderSizes.end();
}

void PaneModel::cancelFolderSizeCalculation()
{
    m_folderSizes.cancel();
    setCalculatingFolderSizes(false);
    // Folders still marked as calculating lose the mark; sizes already measured stay.
    setFolderSizes(m_folderSizes.withoutCalculating());
}

void PaneModel::retainFolderSizes(const QList<FileItem> &items)
{
    setFolderSizes(m_folderSizes.retainedFor(items));
}

void PaneModel::calculateFolderSizesIfNeeded()
{
    if (folderSizesEnabledForActiveTab())
        calculateFolderSizesForTab({});
}

void PaneModel::setAutomaticallyCalculatesFolderSizes(bool enabled)
{
    const Step step(*this);
    if (enabled != m_folderSizes.automatic()) {
        m_folderSizes.setAutomatic(enabled);
        announceChange(m_folderSizeChoiceAnnounced, &PaneModel::folderSizeChoiceChanged);
    }
    // Turning automatic sizes on starts them for the current rows at once.
    if (enabled) {
        calculateFolderSizesForTab({});
        return;
    }
    // A tab with a remembered choice keeps its sizes even when automatic calculation is off.
    if (m_folderSizes.isRememberedFor(activeTab().id))
        return;
    cancelFolderSizeCalculation();
    setFolderSizes({});
}

QString PaneModel::folderSizeText(const FileItem &item) const
{
    return m_folderSizes.text(item);
}

// ---------------------------------------------------------------------------
// Terminal

void PaneModel::toggleTerminal()
{
    m_terminalVisible = !m_terminalVisible;
    announceValue(&PaneModel::terminalVisibleChanged);
    // Hiding only hides the terminal; showing it starts it again at the active location and
    // re-installs the handler.
    if (!m_terminalVisible)
        return; // the shell keeps running, its screen is kept
    m_terminal->start(activeTab().location);
    QPointer<PaneModel> self(this);
    // The handler holds the pane through a QPointer, so a shell answer after the pane is gone is
    // ignored.
    m_terminal->setDirectoryChangeHandler([self](const QString &folder) {
        if (!self)
            return;
        // The shell's answer to the folder the pane sent names the folder the
        // pane already shows; only a real change navigates.
        if (folder != self->activeTab().location)
            self->navigate(folder, true);
    });
}

void PaneModel::setTerminalHeight(double height, double maximum)
{
    // Comparisons written so that NaN takes the limit.
    if (!(maximum >= minimumTerminalHeight))
        maximum = minimumTerminalHeight;
    if (maximum > maximumTerminalHeight)
        maximum = maximumTerminalHeight;
    if (!(height >= minimumTerminalHeight))
        height = minimumTerminalHeight;
    // The maximum is first clamped into the allowed range and the height raised to the minimum, so
    // the value stays between the minimum and the clamped maximum.
    const double value = std::min(height, maximum);
    if (value == m_terminalHeight)
        return;
    m_terminalHeight = value;
    announceValue(&PaneModel::terminalHeightChanged);
}

TerminalSession *PaneModel::terminal() const
{
    return m_terminal->session();
}
