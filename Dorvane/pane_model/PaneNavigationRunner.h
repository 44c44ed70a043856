#pragma once

#include "pane_model/PaneListingRunner.h"
#include "pane_model/PaneOrdering.h"
#include "pane_model/SharedListings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Runs the navigations of one pane up to their commit: keeps the pending
// request (its number, and its folder when known at the request), and checks
// the target off the GUI thread (PathProbe's threads), lists it on the listing
// pool when it is a folder and brings the answer back to the GUI thread while
// its receiver lives. PaneModel commits an answer (tab, history, rows in one
// step) only when finish() says it is still the pending request: a newer
// navigation, a step in the history or a change of tab supersedes it.
class PaneNavigationRunner
{
public:
    using Answer
        = std::function<void(std::optional<QString> target, std::optional<PaneListingRunner::FolderListing> listed)>;

    bool isPending() const { return m_pending; }
    // The pending navigation's folder, when known at the request.
    const std::optional<QString> &pendingFolder() const { return m_pendingFolder; }
    void setPendingFolder(const QString &folder) { m_pendingFolder = folder; }

    // A new pending request, which supersedes the one still waiting: its number.
    quint64 begin();
    // True when `request` is the pending one; it is no longer pending then.
    bool finish(quint64 request);
    // True when a navigation was waiting (it never lands now).
    bool drop();

    // `resolveTarget` runs off the GUI thread and gives the target in standard
    // form (none: it names no folder). `answer` gets the target and, when it
    // is a folder, its listing (made with `lister` as `asked` says, ordered for
    // `ordering`), on the GUI thread while `receiver` lives.
    static void run(QObject *receiver, std::function<std::optional<QString>()> resolveTarget,
                    const PaneListingRunner::Lister &lister, const SharedListings::Request &asked,
                    const PaneOrdering::Request &ordering, Answer answer);

private:
    quint64 m_generation = 0;
    bool m_pending = false;
    std::optional<QString> m_pendingFolder;
};
