/*
 * Keeps a pane's ordered tabs, the id of the active one and the active tab's back and forward
 * history as plain data. The constructor builds the tabs from a restored session or from one
 * folder. visit, stepBack and stepForward move through the active tab's history, and each goes
 * through show(), which drops search results and the title override. move() reorders tabs while
 * the first tab stays where it is.
 */
#include "pane_model/PaneTabList.h"

#include "platform/PathNames.h"
#include "platform/TextBlocks.h"

#include <algorithm>

PaneTabList::PaneTabList(const QString &location, const std::optional<PaneSessionState> &restoredSession)
{
    QStringList folders = restoredSession ? restoredSession->folderURLs() : QStringList();
    // An empty restored list falls back to one tab at `location`, so m_tabs is never empty and the
    // clamp below always has a valid upper bound.
    if (folders.isEmpty())
        folders.append(PathNames::standardizedFromRoot(location));
    for (const QString &folder : std::as_const(folders))
        m_tabs.append(PaneTab::make(folder));

    qsizetype index = 0;
    if (restoredSession) {
        const qint64 wanted = restoredSession->activeTabIndex;
        // Example: a stored index of 5 with three tabs clamps to 2, and a negative one clamps to
        // 0.
        index = static_cast<qsizetype>(std::clamp<qint64>(wanted, 0, m_tabs.size() - 1));
    }
    m_activeID = m_tabs.at(index).id;
}

qsizetype PaneTabList::activeIndex() const
{
    // An id that matches no tab, such as that of a removed active tab, gives -1, which max turns
    // into 0, the first tab.
    return std::max<qsizetype>(indexOf(m_activeID), 0);
}

qsizetype PaneTabList::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs.at(i).id == id)
            return i;
    }
    return -1;
}

PaneSessionState PaneTabList::sessionState() const
{
    PaneSessionState state;
    for (const PaneTab &tab : m_tabs)
        state.folderPaths.append(PathNames::standardizedFromRoot(tab.location));
    state.activeTabIndex = activeIndex();
    return state;
}

bool PaneTabList::canMove(const QUuid &id) const
{
    return indexOf(id) > 0;
}

bool PaneTabList::move(const QUuid &id, qsizetype destination)
{
    const qsizetype from = indexOf(id);
    if (from <= 0)
        return false;
    // Destination counts gaps between tabs: with A B C D, moving B (from 1) to 3 takes it out and
    // inserts it at 2, giving A C B D.
    const qsizetype to = std::clamp<qsizetype>(destination, 1, m_tabs.size());
    // Gap `from` or `from + 1` lies on either side of the tab itself, so the order would not
    // change.
    if (to == from || to == from + 1)
        return false;
    PaneTab tab = m_tabs.takeAt(from);
    m_tabs.insert(from < to ? to - 1 : to, std::move(tab));
    return true;
}

PaneTab PaneTabList::compacted(PaneTab tab)
{
    tab.location = TextBlocks::compactCopy(tab.location);
    for (QString &folder : tab.history)
        folder = TextBlocks::compactCopy(folder);
    return tab;
}

void PaneTabList::visit(const QString &folder, bool recordHistory)
{
    // Often an entry of the listing shown (a folder opened from it): kept
    // without its listing's block.
    const QString target = TextBlocks::compactCopy(folder);
    PaneTab &tab = active();
    if (recordHistory) {
        // Drops the steps forward of the current one, and a target equal to the current folder is
        // not appended twice.
        tab.history.resize(tab.historyIndex + 1);
        if (tab.history.constLast() != target)
            tab.history.append(target);
        tab.historyIndex = tab.history.size() - 1;
    }
    show(tab, target);
}

void PaneTabList::show(PaneTab &tab, const QString &location)
{
    tab.location = location;
    tab.titleOverride.reset();
    tab.virtualItems.reset();
}

bool PaneTabList::stepBack()
{
    PaneTab &tab = active();
    // Index 0 is the oldest folder, so there is no step further back.
    if (tab.historyIndex < 1)
        return false;
    --tab.historyIndex;
    show(tab, tab.history.at(tab.historyIndex));
    return true;
}

bool PaneTabList::stepForward()
{
    if (!canGoForward())
        return false;
    PaneTab &tab = active();
    ++tab.historyIndex;
    show(tab, tab.history.at(tab.historyIndex));
    return true;
}

bool PaneTabList::canGoForward() const
{
    const PaneTab &tab = active();
    return tab.historyIndex < tab.history.size() - 1;
}
