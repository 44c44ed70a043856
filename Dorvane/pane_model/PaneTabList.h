#pragma once

#include "pane_model/PaneSessionState.h"
#include "pane_model/PaneTab.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The tabs of one pane in order, which one is active and each tab's folder
// history. Plain data on the GUI thread: it emits nothing and lists nothing.
// PaneModel owns one, makes every change through it and then tells its
// observers (tabsChanged(), activeTabIDChanged()) and runs the activation steps
// itself, so the order of those signals stays in one place.
//
// The active tab is the first tab whose id is activeID(), else the first tab
// (a removed active tab leaves the id dangling until the pane activates another
// one). The first tab is pinned: it is never moved or detached. A tab's history
// keeps the invariants PaneTab states. Every look-up by id is a scan: a pane
// holds a handful of tabs.
class PaneTabList
{
public:
    // The restored session's non-empty folders become the tabs (else one tab at
    // `location`); its active index is clamped into range.
    PaneTabList(const QString &location, const std::optional<PaneSessionState> &restoredSession);

    const QList<PaneTab> &tabs() const { return m_tabs; }
    qsizetype size() const { return m_tabs.size(); }
    const PaneTab &at(qsizetype index) const { return m_tabs.at(index); }
    QUuid activeID() const { return m_activeID; }
    void setActiveID(const QUuid &id) { m_activeID = id; }
    qsizetype activeIndex() const;
    const PaneTab &active() const { return m_tabs.at(activeIndex()); }
    PaneTab &active() { return m_tabs[activeIndex()]; }
    // The position of the tab with this id, or -1.
    qsizetype indexOf(const QUuid &id) const;
    // Folder paths of the tabs in order and the active tab's index, as stored.
    PaneSessionState sessionState() const;

    // A tab from elsewhere (made by the pane, or another pane's) is kept with
    // compact copies of its paths (see PaneTab).
    void append(PaneTab tab) { m_tabs.append(compacted(std::move(tab))); }
    void insert(qsizetype index, PaneTab tab) { m_tabs.insert(index, compacted(std::move(tab))); }
    PaneTab takeAt(qsizetype index) { return m_tabs.takeAt(index); }
    void removeAt(qsizetype index) { m_tabs.removeAt(index); }
    // True when the tab exists and is not the first (pinned) tab.
    bool canMove(const QUuid &id) const;
    // Moves the tab before `destination` (1 ... number of tabs); true when the order changed.
    bool move(const QUuid &id, qsizetype destination);

    // History of the active tab. `visit` shows `target` (standardized) in it,
    // recorded as the newest step when `recordHistory`; the steps back and
    // forward return false at the ends. Each clears search results and title.
    void visit(const QString &target, bool recordHistory);
    bool stepBack();
    bool stepForward();
    bool canGoForward() const;

private:
    static PaneTab compacted(PaneTab tab);
    // Shows `location` in `tab`: a folder, so no search results and no title of their own.
    static void show(PaneTab &tab, const QString &location);

    QList<PaneTab> m_tabs;
    QUuid m_activeID;
};
