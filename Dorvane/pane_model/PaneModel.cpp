#include "pane_model/PaneModel.h"

#include "find/SearchMatch.h"
#include "pane_model/ByteCountText.h"
#include "pane_model/FileSystemService.h"
#include "pane_model/FolderSizeService.h"
#include "pane_model/PaneListingIndex.h"
#include "pane_model/SessionPaneTerminal.h"
#include "pane_model/TextOrder.h"
#include "platform/PathNames.h"
#include "platform/PathProbe.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>
#include <limits>

#include <malloc.h>
#include <sys/stat.h>

namespace {

const QString kMissingFolderMessage = QStringLiteral("The folder no longer exists or cannot be opened.");

// The pool the panes list folders on. Never deleted, so quitting never waits
// for a listing that hangs on a slow or dead mount.
QThreadPool *listingPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        return p;
    }();
    return pool;
}

// Lets a worker free a large value: destroying 100,000 entries costs the GUI
// thread several milliseconds, and their data is shared by atomic counts.
template <typename T>
void releaseInBackground(T &&value)
{
    if (value.size() < 4096)
        return; // small: freed here, cheaper than a hand-over
    listingPool()->start([held = std::make_shared<std::decay_t<T>>(std::forward<T>(value))]() mutable { held.reset(); });
}

// Lets a worker free the last reference to a large shared value.
template <typename T>
void releaseShared(std::shared_ptr<T> value)
{
    if (!value || value.use_count() > 1 || value->size() < 4096)
        return;
    listingPool()->start([held = std::move(value)]() mutable { held.reset(); });
}

// The listings the panes hold, by folder and hidden-entry choice. A pane whose
// new listing equals the one another pane holds (the same entries with the
// same metadata) takes that one, its entries and its index, instead of keeping
// a second copy: both panes on one folder share one listing. Comparing costs
// one pass over the entries on the listing worker (and nothing when the sizes
// differ); it saves building the index again. Only the newest listing per
// folder is remembered, weakly: the panes own their listings.
std::shared_ptr<const PaneListingIndex> sharedListing(const QString &folder, bool showHidden,
                                                      const QList<FileItem> &items)
{
    static QMutex mutex;
    static QHash<QString, std::weak_ptr<const PaneListingIndex>> shelf;
    const QString key = folder + (showHidden ? QStringLiteral("\n1") : QStringLiteral("\n0"));
    std::shared_ptr<const PaneListingIndex> held;
    {
        QMutexLocker locker(&mutex);
        held = shelf.value(key).lock();
    }
    if (held && held->items() == items)
        return held;
    // Compared and found different (only its address is kept, to tell it again).
    const PaneListingIndex *rejected = held.get();
    held.reset(); // the last reference may go here, on the worker
    auto built = std::make_shared<const PaneListingIndex>(PaneListingIndex::build(items));
    // Both panes list one folder at the same time when the window opens: the
    // listing that lands second takes the first's if they are equal.
    for (;;) {
        {
            QMutexLocker locker(&mutex);
            std::shared_ptr<const PaneListingIndex> current = shelf.value(key).lock();
            if (!current || current.get() == rejected) {
                shelf.removeIf([](const auto &it) { return it.value().expired(); });
                shelf.insert(key, built);
                return built;
            }
            held = std::move(current);
        }
        if (held->items() == items)
            return held; // ours is freed here, on the worker
        rejected = held.get();
        held.reset();
    }
}

// Whether a filter `query` can only match a subset of what `previous` matched:
// containment of a longer NFC text implies containment of its NFC prefix.
bool extendsQuery(const QString &query, const QString &previous)
{
    return !previous.isEmpty()
        && query.normalized(QString::NormalizationForm_C).startsWith(previous.normalized(QString::NormalizationForm_C));
}

// Hands the free pages of the C library's heaps back to the system. A listing
// of a million entries leaves hundreds of megabytes of freed scratch memory
// (names, collation keys) between the entries it keeps; without this the
// process keeps its peak as resident memory. Costs the calling worker a few
// milliseconds.
void releaseFreeMemory()
{
    malloc_trim(0);
}

// Whether something exists at `path` and is a folder; symbolic links are
// followed. Asked off the GUI thread: a mount that does not answer counts as
// a folder that cannot be opened instead of freezing the window.
bool isExistingFolder(const QString &path)
{
    return PathProbe::kindOf(path) == PathProbe::Kind::Folder;
}

qsizetype backgroundOrderingThreshold = 200000;

} // namespace

// Runs on any thread. `sorted` (when given) is already the sorted order of the
// request; `narrowFrom` (when given) holds every position that can match.
PaneModel::Ordering PaneModel::computeOrdering(const QList<FileItem> &items, const PaneListingIndex &index,
                                               const OrderingRequest &request,
                                               std::shared_ptr<const std::vector<qsizetype>> sorted,
                                               const std::vector<qsizetype> *narrowFrom, bool withShownAt)
{
    Ordering ordering;
    ordering.sorted = sorted ? std::move(sorted)
                             : std::make_shared<const std::vector<qsizetype>>(
                                   index.sortedOrder(items, request.sort, request.ascending, request.readySizes));
    if (!request.query.isEmpty()) {
        const QString query = PaneListingIndex::foldedQuery(request.query);
        std::vector<qsizetype> result;
        for (qsizetype position : narrowFrom ? *narrowFrom : *ordering.sorted) {
            if (index.nameContains(position, query))
                result.push_back(position);
        }
        ordering.filtered = std::make_shared<const std::vector<qsizetype>>(std::move(result));
    }
    if (withShownAt) {
        const std::vector<qsizetype> &shown = ordering.filtered ? *ordering.filtered : *ordering.sorted;
        std::vector<qint32> at(size_t(items.size()), -1);
        for (size_t i = 0; i < shown.size(); ++i)
            at[size_t(shown[i])] = qint32(i);
        ordering.shownAt = std::make_shared<const std::vector<qint32>>(std::move(at));
    }
    return ordering;
}

void PaneModel::setBackgroundOrderingThresholdForTesting(qsizetype entries)
{
    backgroundOrderingThreshold = entries > 0 ? entries : 200000;
}

// A running folder-size calculation. Cancelling marks it; its measurements
// still finish (they fill the service's cache) but it never writes again.
struct PaneModel::FolderSizeRun {
    QUuid requestID;
    QUuid tabID;
    QStringList folders;
    bool forceRefresh = false;
    bool cancelled = false;
    QHash<QString, FolderSizeState> results;
    QStringList remaining;      // folders without a cached size, in listing order
    qsizetype next = 0;         // first folder of the next batch in `remaining`
    QStringList batch;          // the batch being measured
    QHash<QString, FolderSizeState> batchResults;
    qsizetype batchAnswers = 0; // answers of this batch so far (a folder may appear twice)
};

// The caches behind sortedItems(), filteredItems() and displayItems().
//
// Cost model for a listing of n entries: the listing worker ranks the names
// once (PaneListingIndex); a sort change is then an integer sort of n positions;
// a filter change scans the NFC names once (or, when a character was appended,
// only the previous matches); the displayed rows are copied out once per change.
// The path-to-row index is built when a second lookup comes after a change
// (n hash inserts) and then answers cursor moves in O(1); a single lookup scans.
// The displayed rows are never copied: they are the listing read through the
// filtered order (PaneDisplayRows shares both). The sorted and filtered lists
// themselves are only copied out when asked for (tests; no view asks).
//
// Listings of kBackgroundOrdering entries or more are sorted and filtered on
// the listing pool instead (a sort of a million entries takes the GUI thread
// half a second): the listing worker hands back the orders for the sort and
// filter asked for with the listing, and a later change of sort, direction,
// filter or (sorted by size) folder sizes is computed there under its own
// generation counter. Until it is back the displayed rows, sortedItems() and
// filteredItems() stay those of the sort and filter last applied (`sort`,
// `ascending`, `query` below) and the pane is loading; then they change at once.
struct PaneModel::DerivedLists {
    using Order = std::vector<qsizetype>;
    std::shared_ptr<const PaneListingIndex> index; // of m_items; absent until built
    // The sort and filter the orders below were computed for.
    FileSort sort = FileSort::name;
    bool ascending = true;
    QString query;
    std::shared_ptr<const Order> sortedOrder;
    std::optional<QList<FileItem>> sorted;
    std::shared_ptr<const Order> filteredOrder; // absent while the filter is empty
    std::optional<QList<FileItem>> filtered;
    // The last filter result and its query while the sort order is unchanged: a
    // query that only appends to it narrows that result instead of rescanning.
    std::shared_ptr<const Order> previousFilteredOrder;
    QString previousQuery;
    bool previousValid = false;
    std::optional<PaneDisplayRows> display;
    // False from a change of the shown folder until its listing arrives: the
    // items then still belong to the folder shown before.
    bool itemsMatchShownFolder = true;
    std::optional<QHash<QString, qsizetype>> rows;
    int scannedLookups = 0;
    // Listing position -> place among the shown entries (the row without the
    // ".." entry), or -1; made with a background order, else on first use.
    std::shared_ptr<const std::vector<qint32>> shownAt;
    std::optional<QHash<QString, qsizetype>> itemIndex; // path -> first position in items()
    bool itemsHaveRepeatedPaths = false;                 // search results may repeat an entry
    QString shownFolder;
};

// ---------------------------------------------------------------------------
// Construction

namespace {

// Stands in when a caller passes no terminal.
class NoTerminal final : public PaneTerminal
{
public:
    bool isRunning() const override { return false; }
    void start(const QString &) override {}
    void changeDirectory(const QString &) override {}
    void setDirectoryChangeHandler(DirectoryChangeHandler) override {}
};

} // namespace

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
    , m_visibleListColumns(defaultFileListColumns())
    , m_terminal(terminal ? std::move(terminal) : std::make_unique<NoTerminal>())
    , m_folderSizeService(folderSizeService)
    , m_automaticallyCalculatesFolderSizes(automaticallyCalculatesFolderSizes)
    , m_lister(&FileSystemService::contents)
    , m_derived(std::make_unique<DerivedLists>())
{
    for (FileListColumn column : allFileListColumns())
        m_listColumnWidths.insert(column, defaultWidth(column));

    QStringList folders = restoredSession ? restoredSession->folderURLs() : QStringList();
    if (folders.isEmpty())
        folders.append(PathNames::standardizedFromRoot(location));
    for (const QString &folder : std::as_const(folders))
        m_tabs.append(PaneTab::make(folder));

    qsizetype index = 0;
    if (restoredSession) {
        const qint64 wanted = restoredSession->activeTabIndex;
        index = static_cast<qsizetype>(std::clamp<qint64>(wanted, 0, m_tabs.size() - 1));
    }
    m_activeTabID = m_tabs.at(index).id;
    m_derived->shownFolder = m_tabs.at(index).location;
}

PaneModel::~PaneModel()
{
    if (m_folderSizeRun)
        m_folderSizeRun->cancelled = true;
}

// ---------------------------------------------------------------------------
// Tabs and session

qsizetype PaneModel::activeIndex() const
{
    for (qsizetype i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs.at(i).id == m_activeTabID)
            return i;
    }
    return 0;
}

const PaneTab &PaneModel::activeTab() const
{
    return m_tabs.at(activeIndex());
}

PaneTab &PaneModel::activeTabRef()
{
    return m_tabs[activeIndex()];
}

PaneSessionState PaneModel::sessionState() const
{
    PaneSessionState state;
    for (const PaneTab &tab : m_tabs)
        state.folderPaths.append(PathNames::standardizedFromRoot(tab.location));
    state.activeTabIndex = activeIndex();
    return state;
}

void PaneModel::notifySessionChange()
{
    if (m_onSessionChange)
        m_onSessionChange();
}

void PaneModel::emitTabsChanged()
{
    Q_EMIT tabsChanged();
    noteShownFolder();
}

void PaneModel::setActiveTabID(const QUuid &id)
{
    m_activeTabID = id;
    Q_EMIT activeTabIDChanged();
    noteShownFolder();
}

void PaneModel::runActivationSteps(bool callSessionFirst, bool followTerminal, const std::optional<QString> &selecting)
{
    if (callSessionFirst)
        notifySessionChange();
    setFilterQuery(QString());
    setSelection({});
    setCursorURL(std::nullopt);
    reload(selecting);
    if (followTerminal && m_terminalVisible)
        m_terminal->changeDirectory(activeTab().location);
}

void PaneModel::addTab(const std::optional<QString> &location, const std::optional<QString> &selecting)
{
    const QString folder = location ? *location : activeTab().location;
    PaneTab tab = PaneTab::make(folder);
    const QUuid id = tab.id;
    m_tabs.append(std::move(tab));
    emitTabsChanged();
    setActiveTabID(id);
    runActivationSteps(true, true, selecting);
}

void PaneModel::activateAfterRemoval(qsizetype removedIndex)
{
    const qsizetype next = std::min(removedIndex, m_tabs.size() - 1);
    setActiveTabID(m_tabs.at(next).id);
    runActivationSteps(false, true, std::nullopt);
}

void PaneModel::closeTab(const QUuid &id)
{
    if (m_tabs.size() < 2)
        return;
    const auto it = std::find_if(m_tabs.cbegin(), m_tabs.cend(), [&](const PaneTab &tab) { return tab.id == id; });
    if (it == m_tabs.cend())
        return;
    const qsizetype index = it - m_tabs.cbegin();
    const bool wasActive = id == m_activeTabID;
    if (m_folderSizeEnabledTabs.remove(id))
        Q_EMIT folderSizeChoiceChanged();
    m_tabs.removeAt(index);
    emitTabsChanged();
    if (wasActive)
        activateAfterRemoval(index);
    notifySessionChange();
}

void PaneModel::selectTab(const QUuid &id)
{
    const bool exists = std::any_of(m_tabs.cbegin(), m_tabs.cend(), [&](const PaneTab &tab) { return tab.id == id; });
    if (!exists)
        return;
    setActiveTabID(id);
    runActivationSteps(true, true, std::nullopt);
}

bool PaneModel::canMoveTab(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs.at(i).id == id)
            return i > 0;
    }
    return false;
}

bool PaneModel::moveTab(const QUuid &id, qsizetype destination)
{
    qsizetype from = -1;
    for (qsizetype i = 0; i < m_tabs.size() && from < 0; ++i) {
        if (m_tabs.at(i).id == id)
            from = i;
    }
    if (from <= 0)
        return false;
    const qsizetype to = std::clamp<qsizetype>(destination, 1, m_tabs.size());
    if (to == from || to == from + 1)
        return false;
    PaneTab tab = m_tabs.takeAt(from);
    m_tabs.insert(from < to ? to - 1 : to, std::move(tab));
    emitTabsChanged();
    notifySessionChange();
    return true;
}

std::optional<DetachedPaneTab> PaneModel::detachTab(const QUuid &id)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_tabs.size() && index < 0; ++i) {
        if (m_tabs.at(i).id == id)
            index = i;
    }
    if (index <= 0)
        return std::nullopt;
    const bool wasActive = id == m_activeTabID;
    DetachedPaneTab detached{m_tabs.takeAt(index), false};
    detached.calculatesFolderSizes = m_folderSizeEnabledTabs.remove(id);
    if (detached.calculatesFolderSizes)
        Q_EMIT folderSizeChoiceChanged();
    emitTabsChanged();
    if (wasActive)
        activateAfterRemoval(index);
    notifySessionChange();
    return detached;
}

void PaneModel::adoptTab(const DetachedPaneTab &detached, qsizetype index)
{
    const qsizetype position = std::clamp<qsizetype>(index, 1, m_tabs.size());
    m_tabs.insert(position, detached.tab);
    if (detached.calculatesFolderSizes) {
        m_folderSizeEnabledTabs.insert(detached.tab.id);
        Q_EMIT folderSizeChoiceChanged();
    }
    emitTabsChanged();
    setActiveTabID(detached.tab.id);
    runActivationSteps(true, true, std::nullopt);
}

void PaneModel::revealInTab(const QString &folder, const std::optional<QString> &selecting)
{
    const QString location = PathNames::standardizedFromRoot(folder);
    for (const PaneTab &tab : std::as_const(m_tabs)) {
        if (!tab.isSearchResults() && tab.location == location) {
            const QUuid id = tab.id;
            selectTab(id);
            // The listing that selectTab started is superseded by this one, which
            // alone is applied and puts the cursor on the entry.
            reload(selecting);
            return;
        }
    }
    addTab(location, selecting);
}

void PaneModel::showSearchResults(const QList<SearchMatch> &matches, const QString &query, const QString &root)
{
    const QString caption = query.isEmpty() ? QStringLiteral("Search results") : QStringLiteral("Search: ") + query;
    QList<FileItem> entries;
    entries.reserve(matches.size());
    for (const SearchMatch &match : matches)
        entries.append(match.item);
    const QString location = PathNames::standardizedFromRoot(root);
    PaneTab tab{QUuid::createUuid(), location, caption, {location}, 0, std::move(entries)};
    const QUuid id = tab.id;
    m_tabs.append(std::move(tab));
    emitTabsChanged();
    setActiveTabID(id);
    // The activation steps without the terminal follow: the shell stays where it is.
    runActivationSteps(true, false, std::nullopt);
}

// ---------------------------------------------------------------------------
// Navigation

void PaneModel::navigate(const QString &folder, bool recordHistory, const std::optional<QString> &selecting)
{
    const QString target = PathNames::standardizedFromRoot(folder);
    if (target.contains(QChar::ReplacementCharacter)) {
        // A name that was not valid UTF-8 was listed with U+FFFD; encoded
        // back it names another folder (or none), never the one listed.
        const QStringList names = target.split(QLatin1Char('/'));
        const auto unreadable = std::find_if(names.cbegin(), names.cend(), [](const QString &name) {
            return name.contains(QChar::ReplacementCharacter);
        });
        setErrorMessage(QStringLiteral("The folder \u201c%1\u201d cannot be opened: its name is not valid text.")
                            .arg(*unreadable));
        return;
    }
    if (folder.isEmpty() || !isExistingFolder(target)) {
        setErrorMessage(kMissingFolderMessage);
        return;
    }
    PaneTab &tab = activeTabRef();
    if (recordHistory) {
        tab.history.resize(tab.historyIndex + 1);
        if (tab.history.constLast() != target)
            tab.history.append(target);
        tab.historyIndex = tab.history.size() - 1;
    }
    tab.location = target;
    tab.titleOverride.reset();
    tab.virtualItems.reset();
    emitTabsChanged();
    runActivationSteps(true, true, selecting);
}

void PaneModel::goUp()
{
    const QString location = activeTab().location;
    if (location == QLatin1String("/"))
        return;
    navigate(PathNames::parentPath(location), true, location);
}

void PaneModel::goBack()
{
    PaneTab &tab = activeTabRef();
    if (tab.historyIndex < 1)
        return;
    --tab.historyIndex;
    tab.location = tab.history.at(tab.historyIndex);
    tab.virtualItems.reset();
    tab.titleOverride.reset();
    emitTabsChanged();
    runActivationSteps(true, true, std::nullopt);
}

void PaneModel::goForward()
{
    if (!canGoForward())
        return;
    PaneTab &tab = activeTabRef();
    ++tab.historyIndex;
    tab.location = tab.history.at(tab.historyIndex);
    tab.virtualItems.reset();
    tab.titleOverride.reset();
    emitTabsChanged();
    runActivationSteps(true, true, std::nullopt);
}

bool PaneModel::canGoForward() const
{
    const PaneTab &tab = activeTab();
    return tab.historyIndex < tab.history.size() - 1;
}

// ---------------------------------------------------------------------------
// Listing

void PaneModel::setListerForTesting(Lister lister)
{
    m_lister = lister ? std::move(lister) : Lister(&FileSystemService::contents);
}

bool PaneModel::waitForListingThreadsForTesting(int timeoutMs)
{
    return listingPool()->waitForDone(timeoutMs);
}

void PaneModel::reload(const std::optional<QString> &selecting)
{
    cancelFolderSizeCalculation();
    // Every request supersedes the ones still running.
    const quint64 generation = ++m_listingGeneration;
    PaneTab &tab = activeTabRef();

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
        m_listingInFlight = true;
        QPointer<PaneModel> self(this);
        listingPool()->start([self, previous, generation, tabID, selecting, request = orderingRequest()] {
            QList<FileItem> entries;
            entries.reserve(previous.size());
            for (const FileItem &item : previous) {
                if (std::optional<FileItem> fresh = FileItem::load(item.url))
                    entries.append(std::move(*fresh));
            }
            auto index = std::make_shared<const PaneListingIndex>(PaneListingIndex::build(entries));
            std::optional<Ordering> ordering;
            if (entries.size() >= backgroundOrderingThreshold)
                ordering = computeOrdering(entries, *index, request, nullptr, nullptr, true);
            QCoreApplication *app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [self, generation, tabID, selecting, request, entries = std::move(entries), index = std::move(index),
                 ordering = std::move(ordering)]() mutable {
                    if (!self || generation != self->m_listingGeneration)
                        return;
                    PaneTab &active = self->activeTabRef();
                    if (active.id != tabID || !active.isSearchResults())
                        return;
                    self->m_listingInFlight = false;
                    active.virtualItems = entries;
                    Q_EMIT self->tabsChanged();
                    self->setItems(std::move(entries), std::move(index), self->stillWanted(request, std::move(ordering)));
                    self->finishListing(selecting);
                },
                Qt::QueuedConnection);
        });
        return;
    }

    const QString folder = tab.location;
    const bool showHidden = m_showHidden;
    setLoading(true);
    setErrorMessage(std::nullopt);
    setAccessDenied(false);

    m_listingInFlight = true;
    QPointer<PaneModel> self(this);
    listingPool()->start([self, lister = m_lister, folder, showHidden, generation, selecting,
                          request = orderingRequest()] {
        FileSystemResult<QList<FileItem>> result = lister(folder, showHidden);
        // Ranked here, off the GUI thread: sorting and filtering then stay cheap
        // there; a large listing is also sorted and filtered here.
        std::shared_ptr<const PaneListingIndex> index;
        std::optional<Ordering> ordering;
        if (result.ok()) {
            index = sharedListing(folder, showHidden, result.value());
            result = FileSystemResult<QList<FileItem>>(index->items()); // ours, or the equal one shared
            if (index->size() >= backgroundOrderingThreshold)
                ordering = computeOrdering(index->items(), *index, request, nullptr, nullptr, true);
        }
        // The listing's scratch memory (names, collation keys) is freed by now;
        // hand its pages back instead of keeping them as the process's peak.
        releaseFreeMemory();
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, folder, generation, selecting, request, result = std::move(result), index = std::move(index),
             ordering = std::move(ordering)]() mutable {
                if (self)
                    self->applyListing(generation, folder, result, std::move(index),
                                       self->stillWanted(request, std::move(ordering)), selecting);
            },
            Qt::QueuedConnection);
    });
}

PaneModel::OrderingRequest PaneModel::orderingRequest() const
{
    OrderingRequest request{m_sort, m_ascending, m_filterQuery, {}};
    if (m_sort == FileSort::size) {
        for (auto it = m_folderSizes.cbegin(); it != m_folderSizes.cend(); ++it) {
            if (it.value().isReady())
                request.readySizes.insert(it.key(), it.value().bytes());
        }
    }
    return request;
}

std::optional<PaneModel::Ordering> PaneModel::stillWanted(const OrderingRequest &request,
                                                           std::optional<Ordering> ordering) const
{
    if (!ordering)
        return std::nullopt;
    const OrderingRequest now = orderingRequest();
    if (request.sort != now.sort || request.ascending != now.ascending || request.query != now.query
        || request.readySizes != now.readySizes)
        return std::nullopt; // asked for another order meanwhile: computed again
    return ordering;
}

void PaneModel::applyListing(quint64 generation, const QString &folder,
                             const FileSystemResult<QList<FileItem>> &result,
                             std::shared_ptr<const PaneListingIndex> index, std::optional<Ordering> ordering,
                             const std::optional<QString> &selecting)
{
    const PaneTab &tab = activeTab();
    if (generation != m_listingGeneration || tab.isSearchResults() || tab.location != folder)
        return; // a newer request owns the listing state
    if (result.ok() && !ordering && index && index->size() >= backgroundOrderingThreshold) {
        // The sort or filter changed while the folder was listed: the listing
        // is shown once its orders for them are made, on the pool (the pane
        // stays loading with its last rows until then).
        QPointer<PaneModel> self(this);
        listingPool()->start([self, generation, folder, result, index, selecting, request = orderingRequest()] {
            std::optional<Ordering> made = computeOrdering(index->items(), *index, request, nullptr, nullptr, true);
            QCoreApplication *app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [self, generation, folder, result, index, selecting, request, made = std::move(made)]() mutable {
                    if (self)
                        self->applyListing(generation, folder, result, index,
                                           self->stillWanted(request, std::move(made)), selecting);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    m_listingInFlight = false;
    if (result.ok()) {
        setItems(result.value(), std::move(index), std::move(ordering));
        finishListing(selecting);
        return;
    }
    setItems({});
    setSelection({});
    setCursorURL(std::nullopt);
    setErrorMessage(result.error().description);
    setAccessDenied(result.error().isPermissionError());
    setLoading(false);
}

void PaneModel::finishListing(const std::optional<QString> &selecting)
{
    retainFolderSizes(m_items);
    setLoading(m_orderingInFlight);
    restoreCursor(selecting);
    calculateFolderSizesIfNeeded();
}

void PaneModel::releaseInBackground(PaneDisplayRows rows)
{
    ::releaseInBackground(std::move(rows));
}

void PaneModel::setItems(QList<FileItem> items, std::shared_ptr<const PaneListingIndex> index,
                         std::optional<Ordering> ordering)
{
    DerivedLists &d = *m_derived;
    d.itemsMatchShownFolder = true;
    ::releaseInBackground(std::exchange(m_items, std::move(items)));
    d.itemIndex.reset();
    ::releaseShared(std::exchange(d.index, std::move(index)));
    // Orders still being computed belong to the listing replaced here.
    ++m_orderingGeneration;
    m_orderingInFlight = false;
    m_sortPending = false;
    d.sort = m_sort;
    d.ascending = m_ascending;
    d.query = m_filterQuery;
    invalidateSorted();
    if (ordering) {
        d.sortedOrder = std::move(ordering->sorted);
        d.filteredOrder = std::move(ordering->filtered);
        d.shownAt = std::move(ordering->shownAt);
        d.previousQuery = d.query;
    }
    Q_EMIT itemsChanged();
    Q_EMIT displayItemsChanged();
}

void PaneModel::setShowHidden(bool show)
{
    m_showHidden = show;
    Q_EMIT showHiddenChanged();
}

void PaneModel::setLoading(bool loading)
{
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void PaneModel::setErrorMessage(const std::optional<QString> &message)
{
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void PaneModel::setAccessDenied(bool denied)
{
    m_accessDenied = denied;
    Q_EMIT accessDeniedChanged();
}

// ---------------------------------------------------------------------------
// Derived lists

void PaneModel::invalidateSorted()
{
    m_derived->sortedOrder.reset();
    if (m_derived->sorted)
        ::releaseInBackground(*std::exchange(m_derived->sorted, std::nullopt));
    m_derived->previousValid = false;
    m_derived->previousFilteredOrder.reset();
    invalidateFiltered();
}

void PaneModel::invalidateFiltered()
{
    DerivedLists &d = *m_derived;
    if (d.filteredOrder && d.sortedOrder) {
        d.previousFilteredOrder = std::move(d.filteredOrder);
        d.previousValid = true;
    }
    d.filteredOrder.reset();
    if (d.filtered)
        ::releaseInBackground(*std::exchange(d.filtered, std::nullopt));
    invalidateDisplay();
}

void PaneModel::invalidateDisplay()
{
    if (m_derived->display)
        ::releaseInBackground(*std::exchange(m_derived->display, std::nullopt));
    m_derived->rows.reset();
    m_derived->shownAt.reset();
    m_derived->scannedLookups = 0;
}

void PaneModel::noteShownFolder()
{
    const QString &location = activeTab().location;
    if (m_derived->shownFolder == location)
        return;
    m_derived->shownFolder = location;
    m_derived->itemsMatchShownFolder = false;
    invalidateDisplay();
    Q_EMIT displayItemsChanged();
}

const std::vector<qsizetype> &PaneModel::sortedOrder() const
{
    DerivedLists &d = *m_derived;
    if (!d.sortedOrder) {
        if (!d.index)
            d.index = std::make_shared<const PaneListingIndex>(PaneListingIndex::build(m_items));
        QHash<QString, qint64> readySizes;
        if (d.sort == FileSort::size) {
            for (auto it = m_folderSizes.cbegin(); it != m_folderSizes.cend(); ++it) {
                if (it.value().isReady())
                    readySizes.insert(it.key(), it.value().bytes());
            }
        }
        d.sortedOrder = std::make_shared<const DerivedLists::Order>(
            d.index->sortedOrder(m_items, d.sort, d.ascending, readySizes));
    }
    return *d.sortedOrder;
}

const std::vector<qsizetype> &PaneModel::filteredOrder() const
{
    return *sharedFilteredOrder();
}

std::shared_ptr<const std::vector<qsizetype>> PaneModel::sharedFilteredOrder() const
{
    DerivedLists &d = *m_derived;
    (void)sortedOrder();
    if (d.query.isEmpty())
        return d.sortedOrder;
    if (!d.filteredOrder) {
        // A query that extends the previous one can only match a subset of its
        // matches (containment of a longer NFC text implies containment of its
        // NFC prefix), so only those are scanned again.
        const bool narrowing = d.previousValid && extendsQuery(d.query, d.previousQuery);
        const std::vector<qsizetype> *source = narrowing && d.previousFilteredOrder ? d.previousFilteredOrder.get() : nullptr;
        d.filteredOrder = computeOrdering(m_items, *d.index, {d.sort, d.ascending, d.query, {}}, d.sortedOrder, source).filtered;
        d.previousQuery = d.query;
    }
    return d.filteredOrder;
}

QList<FileItem> PaneModel::itemsAt(const std::vector<qsizetype> &positions, const std::optional<FileItem> &first) const
{
    QList<FileItem> result;
    result.reserve(qsizetype(positions.size()) + (first ? 1 : 0));
    if (first)
        result.append(*first);
    for (qsizetype position : positions)
        result.append(m_items.at(position));
    return result;
}

const QList<FileItem> &PaneModel::sortedItems() const
{
    DerivedLists &d = *m_derived;
    if (!d.sorted)
        d.sorted = itemsAt(sortedOrder(), std::nullopt);
    return *d.sorted;
}

const QList<FileItem> &PaneModel::filteredItems() const
{
    if (m_derived->query.isEmpty())
        return sortedItems();
    DerivedLists &d = *m_derived;
    if (!d.filtered)
        d.filtered = itemsAt(filteredOrder(), std::nullopt);
    return *d.filtered;
}

const PaneDisplayRows &PaneModel::displayItems() const
{
    DerivedLists &d = *m_derived;
    if (!d.display) {
        std::optional<FileItem> parent = FileItem::parent(activeTab().location);
        if (d.itemsMatchShownFolder)
            d.display.emplace(m_items, sharedFilteredOrder(), std::move(parent));
        else
            d.display.emplace(QList<FileItem>(), std::make_shared<const DerivedLists::Order>(), std::move(parent));
    }
    return *d.display;
}

qsizetype PaneModel::displayRow(const QString &path) const
{
    DerivedLists &d = *m_derived;
    const PaneDisplayRows &display = displayItems();
    if (display.hasParentEntry() && display.at(0).url == path)
        return 0;
    if (!d.itemsMatchShownFolder)
        return -1;
    const ItemPositions positions = itemPositions();
    if (!positions.repeatedPaths) {
        // The entry's position in the listing (hashed once per listing), then
        // its row: an O(n) table of integers per change of sort or filter
        // instead of a hash of every displayed path.
        const qsizetype position = positions.position(path);
        if (position < 0)
            return -1;
        if (!d.shownAt) {
            const std::vector<qsizetype> &order = filteredOrder();
            std::vector<qint32> at(size_t(m_items.size()), -1);
            for (size_t i = 0; i < order.size(); ++i)
                at[size_t(order[i])] = qint32(i);
            d.shownAt = std::make_shared<const std::vector<qint32>>(std::move(at));
        }
        const qint32 shown = (*d.shownAt)[size_t(position)];
        return shown < 0 ? -1 : (display.hasParentEntry() ? 1 : 0) + qsizetype(shown);
    }
    if (!d.rows && ++d.scannedLookups <= 2) {
        // One or two questions after a change are answered by a scan; a third
        // pays for the index (cursor moves ask once per move).
        for (qsizetype i = 0; i < display.size(); ++i) {
            if (display.at(i).url == path)
                return i;
        }
        return -1;
    }
    if (!d.rows) {
        QHash<QString, qsizetype> rows;
        rows.reserve(display.size());
        // The first entry with a path wins, as a scan from the top would find.
        for (qsizetype i = display.size() - 1; i >= 0; --i)
            rows.insert(display.at(i).url, i);
        d.rows = std::move(rows);
    }
    return d.rows->value(path, -1);
}

PaneModel::ItemPositions PaneModel::itemPositions() const
{
    DerivedLists &d = *m_derived;
    if (d.index && d.index->size() == m_items.size())
        return {d.index.get(), nullptr, d.index->hasRepeatedPaths()};
    if (!d.itemIndex) {
        QHash<QString, qsizetype> index;
        index.reserve(m_items.size());
        d.itemsHaveRepeatedPaths = false;
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (!index.contains(m_items.at(i).url))
                index.insert(m_items.at(i).url, i);
            else
                d.itemsHaveRepeatedPaths = true;
        }
        d.itemIndex = std::move(index);
    }
    return {nullptr, &*d.itemIndex, d.itemsHaveRepeatedPaths};
}

QList<FileItem> PaneModel::selectedItems() const
{
    if (m_selection.isEmpty())
        return {};
    const ItemPositions index = itemPositions();
    // Every raw entry with a selected path, in listing order: a few selected
    // paths are looked up, a large selection is matched in one pass.
    QList<qsizetype> positions;
    if (!index.repeatedPaths && m_selection.size() * 8 < m_items.size()) {
        for (const QString &path : m_selection) {
            const qsizetype position = index.position(path);
            if (position >= 0)
                positions.append(position);
        }
        std::sort(positions.begin(), positions.end());
    } else {
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (m_selection.contains(m_items.at(i).url))
                positions.append(i);
        }
    }
    QList<FileItem> result;
    result.reserve(positions.size());
    for (qsizetype i : std::as_const(positions))
        result.append(m_items.at(i));
    return result;
}

qint64 PaneModel::selectedSize() const
{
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
    m_selection = selection;
    Q_EMIT selectionChanged();
}

void PaneModel::setCursorURL(const std::optional<QString> &path)
{
    m_cursorURL = path;
    Q_EMIT cursorURLChanged();
}

void PaneModel::restoreCursor(const std::optional<QString> &selecting)
{
    std::optional<QString> candidate = selecting;
    if (!candidate)
        candidate = m_cursorURL;
    if (!candidate && !m_selection.isEmpty())
        candidate = *m_selection.cbegin();

    std::optional<QString> cursor;
    if (candidate && isDisplayed(*candidate))
        cursor = candidate;
    else if (!displayItems().isEmpty())
        cursor = displayItems().constFirst().url;

    setCursorURL(cursor);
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
    const QString cursor = m_cursorURL && isDisplayed(*m_cursorURL) ? *m_cursorURL : display.constFirst().url;
    setCursorURL(cursor);
    if (m_selection.isEmpty())
        setSelection({cursor});
}

std::optional<FileItem> PaneModel::itemAtCursor() const
{
    const PaneDisplayRows &display = displayItems();
    if (!m_cursorURL) {
        if (display.isEmpty())
            return std::nullopt;
        return display.constFirst();
    }
    const qsizetype row = displayRow(*m_cursorURL);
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
    const qsizetype current = m_cursorURL ? std::max<qsizetype>(displayRow(*m_cursorURL), 0) : 0;
    // The grid view keeps its column count at 1 or more; guard anyway, a 0 step would freeze the cursor.
    const qsizetype step = m_viewMode == PaneViewMode::grid ? std::max(1, m_gridColumnCount) : 1;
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
        next = std::max<qsizetype>(current - kCursorPage, 0);
        break;
    case CursorMovement::pageDown:
        next = std::min(current + kCursorPage, n - 1);
        break;
    }
    const QString path = display.at(next).url;
    setCursorURL(path);
    setSelection({path});
}

// ---------------------------------------------------------------------------
// Filter

void PaneModel::setFilterQuery(const QString &query)
{
    if (query == m_filterQuery)
        return;
    m_filterQuery = query;
    const bool applied = reorder(false);
    Q_EMIT filterQueryChanged();
    if (!applied)
        return; // applyOrdering() finishes it
    Q_EMIT displayItemsChanged();
    reconcileSelectionWithFilter();
}

bool PaneModel::reorder(bool sortChanged)
{
    DerivedLists &d = *m_derived;
    m_sortPending = m_sortPending || sortChanged;
    if (m_items.size() < backgroundOrderingThreshold || !d.itemsMatchShownFolder) {
        // Cheap enough here: the orders are made again on the next read.
        ++m_orderingGeneration;
        const bool resort = m_sortPending || !d.sortedOrder;
        m_sortPending = false;
        if (std::exchange(m_orderingInFlight, false) && !m_listingInFlight)
            setLoading(false); // an order still being made for these items is dropped
        d.sort = m_sort;
        d.ascending = m_ascending;
        d.query = m_filterQuery;
        if (resort)
            invalidateSorted();
        else
            invalidateFiltered();
        return true;
    }

    // On the listing pool; the rows shown stay those of the last applied order.
    const OrderingRequest request = orderingRequest();
    std::shared_ptr<const std::vector<qsizetype>> sorted = m_sortPending ? nullptr : d.sortedOrder;
    std::shared_ptr<const std::vector<qsizetype>> narrowFrom;
    if (sorted && d.filteredOrder && extendsQuery(request.query, d.query))
        narrowFrom = d.filteredOrder;
    const quint64 generation = ++m_orderingGeneration;
    m_orderingInFlight = true;
    if (!m_isLoading)
        setLoading(true);
    QPointer<PaneModel> self(this);
    listingPool()->start([self, generation, items = m_items, index = d.index, request, sorted, narrowFrom] {
        const std::shared_ptr<const PaneListingIndex> ranked =
            index ? index : std::make_shared<const PaneListingIndex>(PaneListingIndex::build(items));
        Ordering ordering = computeOrdering(items, *ranked, request, sorted, narrowFrom.get(), true);
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, generation, request, ordering = std::move(ordering)]() mutable {
                if (self && generation == self->m_orderingGeneration)
                    self->applyOrdering(request, std::move(ordering));
            },
            Qt::QueuedConnection);
    });
    return false;
}

void PaneModel::applyOrdering(const OrderingRequest &request, Ordering ordering)
{
    DerivedLists &d = *m_derived;
    const bool queryChanged = request.query != d.query;
    m_orderingInFlight = false;
    m_sortPending = false;
    d.sort = request.sort;
    d.ascending = request.ascending;
    d.query = request.query;
    invalidateSorted();
    d.sortedOrder = std::move(ordering.sorted);
    d.filteredOrder = std::move(ordering.filtered);
    d.shownAt = std::move(ordering.shownAt);
    d.previousQuery = d.query;
    if (!m_listingInFlight)
        setLoading(false);
    Q_EMIT displayItemsChanged();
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
        setSelection(reduced.isEmpty() ? QSet<QString>{*m_cursorURL} : reduced);
        return;
    }
    std::optional<QString> cursor;
    const PaneDisplayRows &display = displayItems();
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
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_filterQuery);
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    setFilterQuery(m_filterQuery.left(start < 0 ? 0 : start));
}

// ---------------------------------------------------------------------------
// Presentation and columns

void PaneModel::setSort(FileSort sort)
{
    const bool changed = sort != m_sort;
    m_sort = sort;
    const bool applied = changed && reorder(true);
    Q_EMIT sortChanged();
    if (applied)
        Q_EMIT displayItemsChanged();
}

void PaneModel::setSortOrder(FileSort sort, bool ascending)
{
    const bool changed = sort != m_sort || ascending != m_ascending;
    m_sort = sort;
    m_ascending = ascending;
    const bool applied = changed && reorder(true);
    Q_EMIT sortChanged();
    Q_EMIT ascendingChanged();
    if (applied)
        Q_EMIT displayItemsChanged();
}

void PaneModel::setAscending(bool ascending)
{
    const bool changed = ascending != m_ascending;
    m_ascending = ascending;
    const bool applied = changed && reorder(true);
    Q_EMIT ascendingChanged();
    if (applied)
        Q_EMIT displayItemsChanged();
}

void PaneModel::setViewMode(PaneViewMode mode)
{
    m_viewMode = mode;
    Q_EMIT viewModeChanged();
}

void PaneModel::setGridIconSize(double size)
{
    m_gridIconSize = size;
    Q_EMIT gridIconSizeChanged();
}

void PaneModel::setGridColumnCount(int count)
{
    m_gridColumnCount = count;
    Q_EMIT gridColumnCountChanged();
}

double PaneModel::listColumnWidth(FileListColumn column) const
{
    return m_listColumnWidths.value(column, defaultWidth(column));
}

void PaneModel::setListColumn(FileListColumn column, bool isVisible)
{
    if (isVisible) {
        m_visibleListColumns.insert(column);
        Q_EMIT visibleListColumnsChanged();
        return;
    }
    m_visibleListColumns.remove(column);
    Q_EMIT visibleListColumnsChanged();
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
    if (it != m_listColumnWidths.cend() && it.value() == width)
        return;
    m_listColumnWidths.insert(column, width);
    Q_EMIT listColumnWidthsChanged();
}

double PaneModel::minimumListWidth() const
{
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
    bool reorders = false;
    if (m_sort == FileSort::size) {
        auto readyOnly = [](const QHash<QString, FolderSizeState> &map) {
            QHash<QString, qint64> ready;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (it.value().isReady())
                    ready.insert(it.key(), it.value().bytes());
            }
            return ready;
        };
        reorders = readyOnly(sizes) != readyOnly(m_folderSizes);
    }
    m_folderSizes = std::move(sizes);
    const bool applied = reorders && reorder(true);
    Q_EMIT folderSizesChanged();
    if (applied)
        Q_EMIT displayItemsChanged();
}

void PaneModel::setCalculatingFolderSizes(bool calculating)
{
    m_isCalculatingFolderSizes = calculating;
    Q_EMIT isCalculatingFolderSizesChanged();
}

bool PaneModel::folderSizesEnabledForActiveTab() const
{
    return m_automaticallyCalculatesFolderSizes || m_folderSizeEnabledTabs.contains(activeTab().id);
}

void PaneModel::calculateFolderSizesForTab(bool forceRefresh, bool rememberForTab)
{
    if (rememberForTab) {
        m_folderSizeEnabledTabs.insert(activeTab().id);
        Q_EMIT folderSizeChoiceChanged();
    }
    QStringList folders;
    for (const FileItem &item : std::as_const(m_items)) {
        if (item.isDirectory)
            folders.append(PathNames::standardizedFromRoot(item.url));
    }
    if (folders.isEmpty())
        return;
    cancelFolderSizeCalculation();

    auto run = std::make_shared<FolderSizeRun>();
    run->requestID = QUuid::createUuid();
    run->tabID = activeTab().id;
    run->folders = folders;
    run->forceRefresh = forceRefresh;
    m_folderSizeRequestID = run->requestID;
    m_folderSizeRun = run;
    setCalculatingFolderSizes(true);

    QHash<QString, FolderSizeState> sizes = m_folderSizes;
    for (const QString &folder : std::as_const(folders)) {
        if (!sizes.contains(folder))
            sizes.insert(folder, FolderSizeState::calculating());
    }
    setFolderSizes(std::move(sizes));

    // The calculation begins from the event loop, like a task the pane starts;
    // it holds the pane weakly (the timer dies with the pane).
    QTimer::singleShot(0, this, [this, run] { startFolderSizeRun(run); });
}

void PaneModel::startFolderSizeRun(const std::shared_ptr<FolderSizeRun> &run)
{
    if (run->cancelled)
        return;
    QHash<QString, qint64> cached;
    if (!run->forceRefresh && m_folderSizeService)
        cached = m_folderSizeService->cachedSizes(run->folders);
    for (auto it = cached.cbegin(); it != cached.cend(); ++it)
        run->results.insert(it.key(), FolderSizeState::ready(it.value()));
    for (const QString &folder : std::as_const(run->folders)) {
        if (!cached.contains(folder))
            run->remaining.append(folder);
    }
    runNextFolderSizeBatch(run);
}

void PaneModel::runNextFolderSizeBatch(const std::shared_ptr<FolderSizeRun> &run)
{
    if (run->cancelled)
        return;
    if (run->next >= run->remaining.size()) {
        finishFolderSizeRun(run);
        return;
    }
    // Two measurements at a time; the next pair starts when both are done.
    run->batch = run->remaining.mid(run->next, 2);
    run->next += run->batch.size();
    run->batchResults.clear();
    run->batchAnswers = 0;
    const QStringList batch = run->batch;
    for (const QString &folder : batch) {
        auto done = [this, run, folder](std::optional<qint64> bytes) {
            run->batchResults.insert(folder, FolderSizeState::fromResult(bytes));
            if (++run->batchAnswers < run->batch.size())
                return;
            for (const QString &measured : std::as_const(run->batch))
                run->results.insert(measured, run->batchResults.value(measured, FolderSizeState::unavailable()));
            runNextFolderSizeBatch(run);
        };
        if (m_folderSizeService)
            m_folderSizeService->size(folder, run->forceRefresh, this, done);
        else
            QTimer::singleShot(0, this, [done] { done(std::nullopt); });
    }
}

void PaneModel::finishFolderSizeRun(const std::shared_ptr<FolderSizeRun> &run)
{
    if (run->cancelled || m_folderSizeRequestID != run->requestID || m_activeTabID != run->tabID)
        return;
    QHash<QString, FolderSizeState> sizes = m_folderSizes;
    for (auto it = run->results.cbegin(); it != run->results.cend(); ++it)
        sizes.insert(it.key(), it.value());
    setFolderSizes(std::move(sizes));
    setCalculatingFolderSizes(false);
    m_folderSizeRequestID.reset();
    m_folderSizeRun.reset();
}

void PaneModel::cancelFolderSizeCalculation()
{
    if (m_folderSizeRun) {
        m_folderSizeRun->cancelled = true;
        m_folderSizeRun.reset();
    }
    m_folderSizeRequestID.reset();
    setCalculatingFolderSizes(false);
    QHash<QString, FolderSizeState> sizes = m_folderSizes;
    sizes.removeIf([](const QHash<QString, FolderSizeState>::iterator it) { return it.value().isCalculating(); });
    setFolderSizes(std::move(sizes));
}

void PaneModel::retainFolderSizes(const QList<FileItem> &items)
{
    QHash<QString, FolderSizeState> kept;
    if (!m_folderSizes.isEmpty()) {
        for (const FileItem &item : items) {
            if (!item.isDirectory)
                continue;
            const QString key = PathNames::standardizedFromRoot(item.url);
            const auto it = m_folderSizes.constFind(key);
            if (it != m_folderSizes.cend())
                kept.insert(key, it.value());
        }
    }
    setFolderSizes(std::move(kept));
}

void PaneModel::calculateFolderSizesIfNeeded()
{
    if (folderSizesEnabledForActiveTab())
        calculateFolderSizesForTab(false, false);
}

void PaneModel::setAutomaticallyCalculatesFolderSizes(bool enabled)
{
    m_automaticallyCalculatesFolderSizes = enabled;
    Q_EMIT folderSizeChoiceChanged();
    if (enabled) {
        calculateFolderSizesForTab(false, false);
        return;
    }
    if (m_folderSizeEnabledTabs.contains(activeTab().id))
        return;
    cancelFolderSizeCalculation();
    setFolderSizes({});
}

QString PaneModel::folderSizeText(const FileItem &item) const
{
    if (item.isParentEntry)
        return QString();
    if (!item.isDirectory)
        return ByteCountText::fileStyle(item.size);
    const auto it = m_folderSizes.constFind(PathNames::standardizedFromRoot(item.url));
    if (it == m_folderSizes.cend())
        return QString();
    switch (it.value().kind()) {
    case FolderSizeState::Kind::Ready:
        return ByteCountText::fileStyle(it.value().bytes());
    case FolderSizeState::Kind::Calculating:
        return QStringLiteral("\u2026");
    case FolderSizeState::Kind::Unavailable:
        return QStringLiteral("\u2014");
    }
    return QString();
}

// ---------------------------------------------------------------------------
// Terminal

void PaneModel::toggleTerminal()
{
    m_terminalVisible = !m_terminalVisible;
    Q_EMIT terminalVisibleChanged();
    if (!m_terminalVisible)
        return; // the shell keeps running, its screen is kept
    m_terminal->start(activeTab().location);
    QPointer<PaneModel> self(this);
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
    if (!(maximum >= 90))
        maximum = 90;
    if (maximum > 900)
        maximum = 900;
    if (!(height >= 90))
        height = 90;
    const double value = std::min(height, maximum);
    if (value == m_terminalHeight)
        return;
    m_terminalHeight = value;
    Q_EMIT terminalHeightChanged();
}

TerminalSession *PaneModel::terminal() const
{
    return m_terminal->session();
}
