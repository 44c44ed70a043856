#pragma once

#include "pane_model/CursorMovement.h"
#include "pane_model/DetachedPaneTab.h"
#include "pane_model/FileItem.h"
#include "pane_model/FileListColumn.h"
#include "pane_model/FileSort.h"
#include "pane_model/FolderSizeState.h"
#include "pane_model/PaneDisplayRows.h"
#include "pane_model/PaneFolderSizes.h"
#include "pane_model/PaneListingIndex.h"
#include "pane_model/PaneListingRunner.h"
#include "pane_model/PaneNavigationRunner.h"
#include "pane_model/PaneOrdering.h"
#include "pane_model/PaneRows.h"
#include "pane_model/PaneSessionState.h"
#include "pane_model/PaneTab.h"
#include "pane_model/PaneTabList.h"
#include "pane_model/PaneTerminal.h"
#include "pane_model/PaneViewMode.h"
#include "pane_model/SharedListings.h"
#include "platform/FileSystemResult.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FolderSizeRun;
class FolderSizeService;
class TerminalSession;
struct SearchMatch;

// The model of one pane, independent of its views: tabs with their histories,
// the folder listing of the active tab, cursor, selection and name filter, sort
// order, list columns, folder sizes and the pane's shell session.
//
// Lives on the GUI thread. Every published property has its own change signal,
// emitted only when its value changed, and once per step: an operation, or the
// answer of a background request, that sets a value twice (a new folder clears
// the cursor, then places it on the listing) announces it once, at its end,
// and not at all when it ends where it began. A new listing is always a change.
// A view tells the two kinds of change apart with displayItemsChanged(),
// emitted whenever the rows of displayItems() may have changed (listing, sort,
// filter, shown folder, and folder sizes while sorted by size);
// cursorURLChanged(), selectionChanged() and folderSizesChanged() alone only
// repaint.
//
// The GUI thread never waits on the file system. A navigation checks its
// folder on PathProbe's threads, folder listings run on the listing pool, and
// both come back by a queued call that holds the pane weakly. A result is applied only when it
// answers the newest listing request of this pane (a generation counter) and the
// active tab is still a folder tab showing that folder, so an older listing never
// overwrites a newer one and a folder listing never lands in a search-results tab.
//
// The derived lists are cached and rebuilt only when something they depend on
// changes; a path-to-row index makes cursor moves and "is it displayed" tests
// O(1). Their contents are always exactly what recomputing them would give.
//
// The pane is one QObject over parts that each keep one responsibility and emit
// nothing: PaneTabList (the tabs, the active one, histories), PaneRows (the
// listing and its derived lists), PaneOrdering (the orders of large listings,
// made on the listing pool), PaneFolderSizes (the sizes shown and where they are
// switched on), FolderSizeRun (one folder-size calculation), PaneNavigationRunner
// (the pending navigation: its folder checked and listed off the GUI thread)
// and PaneListingRunner (the listings made on the listing pool, with their
// generation). This class decides when they change, starts the background
// requests, commits their answers, and emits the signals.
class PaneModel : public QObject
{
    Q_OBJECT
public:
    // Lists one folder; runs on a worker thread, must touch no shared state.
    using Lister = PaneListingRunner::Lister;

    // A page of the keyboard cursor, in entries.
    static constexpr qsizetype cursorPage = 18;

    // The application's pane, with a new shell session of its own. `location`
    // is the start folder; the restored session's non-empty folders become the
    // tabs (else one tab at `location`) and its active index is clamped into
    // range. Nothing is listed and nothing is looked up on disk until the first
    // reload(). `folderSizeService` is shared by both panes and not owned.
    PaneModel(const QString &location, const std::optional<PaneSessionState> &restoredSession,
              FolderSizeService *folderSizeService, bool automaticallyCalculatesFolderSizes, QObject *parent = nullptr);
    // The same with the given shell session (tests pass a fake).
    PaneModel(const QString &location, const std::optional<PaneSessionState> &restoredSession,
              FolderSizeService *folderSizeService, bool automaticallyCalculatesFolderSizes,
              std::unique_ptr<PaneTerminal> terminal, QObject *parent = nullptr);
    ~PaneModel() override;

    // ---- tabs (published) ----
    const QList<PaneTab> &tabs() const { return m_tabs.tabs(); }
    QUuid activeTabID() const { return m_tabs.activeID(); }
    // The active tab (the first tab whose id is activeTabID, else the first tab).
    // The reference is valid until the next change of the tabs: copy what you keep.
    const PaneTab &activeTab() const;
    // Folder paths of the tabs in order and the active tab's index, as stored.
    PaneSessionState sessionState() const;

    // Called synchronously after every change of the tabs, the active tab or a
    // tab's folder made by the tab and navigation operations; never by the
    // constructor, a reload, or a change of listing, cursor, selection, filter,
    // columns, sizes or terminal. Installed by the application state.
    void setOnSessionChange(std::function<void()> callback) { m_onSessionChange = std::move(callback); }

    // ---- listing (published) ----
    // The raw listing of the active tab: unsorted, unfiltered, without "..".
    const QList<FileItem> &items() const { return m_rows.items(); }
    bool showHidden() const { return m_showHidden; }
    void setShowHidden(bool show); // no side effect of its own: callers reload
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool accessDenied() const { return m_accessDenied; }
    // Whether the listing or the folder-size calculation under way waits for
    // a thread that the system refused (a process limit): the pool it runs on
    // tries again by itself, and the work goes on once it gets one.
    bool isWaitingForThread() const;

    // ---- derived lists ----
    // items() in the pane's sort order.
    const QList<FileItem> &sortedItems() const;
    // sortedItems() whose names contain filterQuery() (case-insensitive, NFC).
    const QList<FileItem> &filteredItems() const;
    // The ".." entry where the active tab's folder has a parent, then filteredItems():
    // the rows of the list and the cells of the grid, read in place (no copy of
    // the rows; a copy of the returned value is a snapshot that stays as it is).
    // While the active tab's folder is being listed after a change of folder,
    // only its ".." entry: the previous folder's entries are never shown under it.
    const PaneDisplayRows &displayItems() const;
    // The row of the displayed entry with exactly this path, or -1.
    qsizetype displayRow(const QString &path) const;
    bool isDisplayed(const QString &path) const { return displayRow(path) >= 0; }
    // The selected entries in the order of items() (never "..").
    QList<FileItem> selectedItems() const;
    // Bytes of the selected files; folders add nothing.
    qint64 selectedSize() const;

    // ---- cursor and selection (published; the views write them directly) ----
    const QSet<QString> &selection() const { return m_selection; }
    void setSelection(const QSet<QString> &selection);
    const std::optional<QString> &cursorURL() const { return m_cursorURL; }
    void setCursorURL(const std::optional<QString> &path);
    // Makes sure a displayed entry is under the cursor and something is selected.
    void ensureCursor();
    // The displayed entry under the cursor; with no cursor, the first displayed entry.
    std::optional<FileItem> itemAtCursor() const;
    // Moves the cursor and makes the entry it lands on the only selection.
    void moveCursor(CursorMovement movement);

    // ---- name filter (published) ----
    const QString &filterQuery() const { return m_filterQuery; }
    // Sets the filter (nothing when unchanged) and keeps cursor and selection on displayed entries.
    void setFilterQuery(const QString &query);
    // Removes the last user-perceived character of the filter.
    void deleteLastFilterCharacter();

    // ---- presentation (published; the views write them directly) ----
    FileSort sort() const { return m_sort; }
    void setSort(FileSort sort);
    bool ascending() const { return m_ascending; }
    void setAscending(bool ascending);
    // Both at once: the rows are sorted again once, with one displayItemsChanged().
    void setSortOrder(FileSort sort, bool ascending);
    PaneViewMode viewMode() const { return m_viewMode; }
    void setViewMode(PaneViewMode mode);
    double gridIconSize() const { return m_gridIconSize; }
    void setGridIconSize(double size);
    // The grid view's columns, which the cursor's steps up and down follow;
    // written by the grid view, read by nobody else (no signal).
    int gridColumnCount() const { return m_gridColumnCount; }
    void setGridColumnCount(int count) { m_gridColumnCount = count; }

    // ---- list columns (published) ----
    const QSet<FileListColumn> &visibleListColumns() const { return m_visibleListColumns; }
    const QHash<FileListColumn, double> &listColumnWidths() const { return m_listColumnWidths; }
    // The stored width, or the column's default width.
    double listColumnWidth(FileListColumn column) const;
    // Shows or hides a column; hiding the sort column sorts by name, ascending.
    void setListColumn(FileListColumn column, bool isVisible);
    // Stores the width within the column's minimum and 420 points (nothing when unchanged).
    void setListColumnWidth(FileListColumn column, double width);
    // 148 points plus each visible column's width and 5 points, at most 560.
    double minimumListWidth() const;

    // ---- navigation ----
    // Shows `folder` in the active tab once it has answered. Returns at once:
    // the folder is checked and listed off the GUI thread while the pane shows
    // its loading state over the rows it has; the answer then sets the tab's
    // location and history, the listing, filter, cursor and selection in one
    // step. A folder that does not exist (symbolic links are followed) only
    // sets errorMessage and changes nothing else. A later navigation, step in
    // the history or change of tab supersedes a navigation still waiting (a
    // folder that never answers waits for ever, harmlessly); a reload does
    // not. Every caller records history.
    void navigate(const QString &folder, bool recordHistory = true,
                  const std::optional<QString> &selecting = std::nullopt);
    // navigate() to the text of the path field: "~" and "~user" expanded,
    // relative text taken against the active folder (FileSystemService::
    // expandedURL, run off the GUI thread with the folder check), history recorded.
    void navigateToTypedPath(const QString &text);
    // True from navigate() until its folder has answered or it was superseded.
    bool isNavigationPending() const { return m_navigation.isPending(); }
    // The parent folder, with the folder left behind under the cursor; nothing at "/".
    void goUp();
    void goBack();
    void goForward();
    bool canGoForward() const;
    // Lists the active tab's folder in the background (or re-reads the entries
    // of a search-results tab there), then places the cursor on `selecting`
    // when it is displayed.
    void reload(const std::optional<QString> &selecting = std::nullopt);
    // Test seam: replaces the function that lists folders (the default is
    // FileSystemService::contents). Set it while no listing runs.
    void setListerForTesting(Lister lister);
    // Test seam: waits until no folder check of a navigation and no listing runs
    // (their results are then queued for delivery). False on timeout.
    static bool waitForListingThreadsForTesting(int timeoutMs = 10000);
    // Lets the listing pool free a snapshot of displayed rows when it holds the
    // last reference to a large listing (freeing 100,000 entries costs the GUI
    // thread several milliseconds).
    static void releaseInBackground(PaneDisplayRows rows);
    // Test seam: listings of at least this many entries are sorted and filtered
    // on the listing pool (0 restores the default of 200,000).
    static void setBackgroundOrderingThresholdForTesting(qsizetype entries);

    // ---- tabs ----
    // Appends a tab at `location` (the active folder when absent) and activates it.
    void addTab(const std::optional<QString> &location = std::nullopt,
                const std::optional<QString> &selecting = std::nullopt);
    // Removes the tab unless it is the only one.
    void closeTab(const QUuid &id);
    // Activates the tab (also the active one: that lists it again).
    void selectTab(const QUuid &id);
    // True when the tab exists and is not the first (pinned) tab.
    bool canMoveTab(const QUuid &id) const;
    // Moves the tab before `destination` (1 ... number of tabs); true when the order changed.
    bool moveTab(const QUuid &id, qsizetype destination);
    // Removes a tab that is not the first and hands it over with its folder-size choice.
    std::optional<DetachedPaneTab> detachTab(const QUuid &id);
    // Inserts a tab from the other pane at `index` (1 ... number of tabs) and activates it.
    void adoptTab(const DetachedPaneTab &detached, qsizetype index);
    // Shows `folder` in the first folder tab already showing it (listing it
    // again for `selecting`), else in a new last tab.
    void revealInTab(const QString &folder, const std::optional<QString> &selecting = std::nullopt);
    // Opens a new last tab with the found entries, titled "Search: <query>" or
    // "Search results", rooted at `root`.
    void showSearchResults(const QList<SearchMatch> &matches, const QString &query, const QString &root);

    // ---- folder sizes (published) ----
    // Keyed by standardized folder path.
    const QHash<QString, FolderSizeState> &folderSizes() const { return m_folderSizes.sizes(); }
    bool isCalculatingFolderSizes() const { return m_folderSizes.isCalculating(); }
    // How a calculation is asked for: the folder-size command refreshes every
    // size and switches sizes on for the tab; an automatic start does neither.
    struct FolderSizeOptions {
        bool forceRefresh = false;   // measure again instead of taking cached sizes
        bool rememberForTab = false; // keep calculating sizes in this tab from now on
    };
    void calculateFolderSizesForTab(FolderSizeOptions options);
    void setAutomaticallyCalculatesFolderSizes(bool enabled);
    bool folderSizesEnabledForActiveTab() const;
    // The Size column's text for an entry.
    QString folderSizeText(const FileItem &item) const;

    // ---- terminal (published) ----
    // The terminal panel's height in points: where it starts, and the bounds
    // every height is held to.
    static constexpr double defaultTerminalHeight = 165;
    static constexpr double minimumTerminalHeight = 90;
    static constexpr double maximumTerminalHeight = 900;
    bool terminalVisible() const { return m_terminalVisible; }
    double terminalHeight() const { return m_terminalHeight; }
    void toggleTerminal();
    void setTerminalHeight(double height, double maximum);
    // The pane's shell session for the terminal view (nullptr with a fake terminal).
    TerminalSession *terminal() const;

Q_SIGNALS:
    void tabsChanged();
    void activeTabIDChanged();
    void itemsChanged();
    // The rows of displayItems() may have changed (see the class comment).
    void displayItemsChanged();
    void selectionChanged();
    void cursorURLChanged();
    void sortChanged();
    void ascendingChanged();
    void viewModeChanged();
    void gridIconSizeChanged();
    void visibleListColumnsChanged();
    void listColumnWidthsChanged();
    void filterQueryChanged();
    void showHiddenChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void accessDeniedChanged();
    void folderSizesChanged();
    void isCalculatingFolderSizesChanged();
    // isWaitingForThread() may have changed by the pools' state; it also
    // follows isLoading and isCalculatingFolderSizes, with their own signals.
    void waitingForThreadChanged();
    // The automatic folder-size preference or the set of tabs with sizes switched on changed.
    void folderSizeChoiceChanged();
    void terminalVisibleChanged();
    void terminalHeightChanged();

private:
    // Whether an activation tells the session first (else the caller does, after it).
    enum class SessionNotice { first, byCaller };
    // Whether the shown shell follows the newly active folder.
    enum class TerminalFollow { follow, stay };
    using Ordering = PaneOrdering;
    using OrderingRequest = PaneOrdering::Request;

    // Holds back the change signal of every published property while it
    // lives (one step of the pane that may set a value more than once) and
    // emits each once as the outermost one ends: a value (the cursor, the
    // error message, ...) when it differs from what it was as the step
    // began; the tabs, the listing, the rows and the folder-size choice,
    // which are not compared, when anything announced a change of them.
    class Step
    {
    public:
        explicit Step(PaneModel &pane);
        ~Step();
        Step(const Step &) = delete;
        Step &operator=(const Step &) = delete;

    private:
        PaneModel &m_pane;
    };
    // The published values a step compares: what they were as it began.
    struct PublishedValues {
        QUuid activeTabID;
        QSet<QString> selection;
        std::optional<QString> cursorURL;
        FileSort sort;
        bool ascending;
        PaneViewMode viewMode;
        double gridIconSize;
        QSet<FileListColumn> visibleListColumns;
        QHash<FileListColumn, double> listColumnWidths;
        QString filterQuery;
        bool showHidden;
        bool isLoading;
        std::optional<QString> errorMessage;
        bool accessDenied;
        QHash<QString, FolderSizeState> folderSizes;
        bool isCalculatingFolderSizes;
        bool terminalVisible;
        double terminalHeight;
    };
    PublishedValues publishedValues() const;
    // Emits `signal` now, or as the open step ends.
    void announceValue(void (PaneModel::*signal)());
    // The same for the changes that are not compared; `announced` is the flag the step reads.
    void announceChange(bool &announced, void (PaneModel::*signal)());
    void announceDisplayItems();

    void notifySessionChange();
    void emitTabsChanged();
    void setActiveTabID(const QUuid &id);
    // Filter, selection and cursor cleared, the active tab listed, and the shell
    // sent the active folder when the terminal is shown and `terminal` follows.
    using FolderListing = PaneListingRunner::FolderListing;

    // `listed`, when given, is the new folder's listing made before it was
    // shown (a navigation): it is applied instead of listing again.
    void runActivationSteps(SessionNotice session, TerminalFollow terminal, const std::optional<QString> &selecting,
                            std::optional<FolderListing> listed = std::nullopt);
    void activateAfterRemoval(qsizetype removedIndex);

    void setItems(QList<FileItem> items, std::shared_ptr<const PaneListingIndex> index = nullptr,
                  std::optional<Ordering> ordering = std::nullopt);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);
    void setAccessDenied(bool denied);
    void applyListing(quint64 generation, const QString &folder, const FileSystemResult<QList<FileItem>> &result,
                      std::shared_ptr<const PaneListingIndex> index, std::optional<Ordering> ordering,
                      const std::optional<QString> &selecting, bool commentsAndTags = true);
    // Whether a shown column or the sort reads the entries' comments or tags.
    bool needsCommentsAndTags() const;
    // Lists the folder again with its comments and tags when they are needed
    // and the rows were listed without them, keeping the cursor and selection.
    void listCommentsAndTagsIfNeeded();
    // The sort and filter asked for now.
    OrderingRequest orderingRequest() const;
    // `ordering` when it was computed for what is asked for now.
    std::optional<Ordering> stillWanted(const OrderingRequest &request, std::optional<Ordering> ordering) const;
    // After a change of sort, direction, filter or the sizes a size sort reads:
    // true when the new orders apply at once, false when they are being made on
    // the listing pool (applyOrdering() then emits displayItemsChanged()).
    bool reorder(bool sortChanged);
    void applyOrdering(const OrderingRequest &request, Ordering ordering);
    void finishListing(const std::optional<QString> &selecting);
    void applyFolderListing(FolderListing listed, const std::optional<QString> &selecting);

    // `resolveTarget` runs off the GUI thread and gives the target in standard
    // form (none: it names no folder).
    void startNavigation(std::function<std::optional<QString>()> resolveTarget, bool recordHistory,
                         const std::optional<QString> &selecting);
    void finishNavigation(quint64 request, std::optional<QString> target, bool recordHistory,
                          const std::optional<QString> &selecting, std::optional<FolderListing> listed);
    // Sets the message for a target whose name is not valid text; false when it is.
    bool refuseUnreadableName(const QString &target);
    // True when a navigation was waiting (it never lands now).
    bool dropPendingNavigation();
    // isLoading() for what is still under way.
    void settleLoading();

    void restoreCursor(const std::optional<QString> &selecting);
    void reconcileSelectionWithFilter();

    void setFolderSizes(QHash<QString, FolderSizeState> sizes);
    void setCalculatingFolderSizes(bool calculating);
    void cancelFolderSizeCalculation();
    void retainFolderSizes(const QList<FileItem> &items);
    void calculateFolderSizesIfNeeded();
    void finishFolderSizeRun(const std::shared_ptr<FolderSizeRun> &run);

    void noteShownFolder();

    PaneTabList m_tabs;
    QSet<QString> m_selection;
    std::optional<QString> m_cursorURL;
    FileSort m_sort = FileSort::name;
    bool m_ascending = true;
    PaneViewMode m_viewMode = PaneViewMode::list;
    double m_gridIconSize = 54;
    QSet<FileListColumn> m_visibleListColumns;
    QHash<FileListColumn, double> m_listColumnWidths;
    QString m_filterQuery;
    int m_gridColumnCount = 1;
    bool m_showHidden = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    bool m_accessDenied = false;
    PaneFolderSizes m_folderSizes;
    bool m_terminalVisible = false;
    double m_terminalHeight = defaultTerminalHeight;
    std::unique_ptr<PaneTerminal> m_terminal;
    std::function<void()> m_onSessionChange;

    PaneListingRunner m_listing;
    PaneNavigationRunner m_navigation;
    quint64 m_orderingGeneration = 0;
    bool m_orderingInFlight = false;
    bool m_sortPending = false;              // a change of the sort order not yet applied
    bool m_listedCommentsAndTags = true;     // the rows hold their comments and tags
    quint64 m_commentsAndTagsGeneration = 0; // the listing that brings them
    QSet<QString> m_selectionKeptForCommentsAndTags;
    int m_announcementDepth = 0; // Step scopes open
    std::optional<PublishedValues> m_valuesAtStepStart;
    bool m_tabsAnnounced = false;
    bool m_itemsAnnounced = false;
    bool m_displayItemsAnnounced = false;
    bool m_folderSizeChoiceAnnounced = false;
    PaneRows m_rows; // reads m_tabs and m_folderSizes, declared before it
};
