/*
 * Runs one navigation of a pane: begin() numbers the request, run() resolves and checks the target
 * on PathProbe's threads and then lists it on the listing pool, and the answer returns to the GUI
 * thread only while the receiver lives. finish() accepts only the newest request still pending;
 * drop() moves the generation on so an answer already under way is refused.
 */
#include "pane_model/PaneNavigationRunner.h"

#include "pane_model/ListingPool.h"
#include "platform/PathNames.h"
#include "platform/PathProbe.h"

#include <QPointer>

quint64 PaneNavigationRunner::begin()
{
    m_pending = true;
    m_pendingFolder.reset();
    // Each call gives a new number, so an older answer fails finish(): begin() returning 3, then
    // 4, makes finish(3) false.
    return ++m_generation;
}

bool PaneNavigationRunner::finish(quint64 request)
{
    // Both tests are needed: drop() has moved the generation on, and after a finish a second
    // answer for the same request finds nothing pending.
    if (request != m_generation || !m_pending)
        return false; // superseded
    m_pending = false;
    m_pendingFolder.reset();
    return true;
}

bool PaneNavigationRunner::drop()
{
    if (!m_pending)
        return false;
    m_pending = false;
    m_pendingFolder.reset();
    ++m_generation;
    return true;
}

void PaneNavigationRunner::run(QObject *receiver, std::function<std::optional<QString>()> resolveTarget,
                               const PaneListingRunner::Lister &lister, const SharedListings::Request &asked,
                               const PaneOrdering::Request &ordering, Answer answer)
{
    using FolderListing = PaneListingRunner::FolderListing;
    // Held weakly so a pane destroyed before the answer arrives is never called.
    QPointer<QObject> self(receiver);
    auto deliver
        = [self, answer = std::move(answer)](std::optional<QString> target, std::optional<FolderListing> listed) {
              if (self)
                  answer(std::move(target), std::move(listed));
          };
    // Not even checked when too many places do not answer: the folder cannot be opened now.
    auto refused = [deliver](const PathProbe::Refusal &) {
        PaneListingRunner::deliverToGuiThread(
            [deliver, unchecked = std::optional<QString>()] { deliver(unchecked, std::nullopt); });
    };
    auto check = [resolveTarget = std::move(resolveTarget), lister, asked, ordering, deliver] {
        const std::optional<QString> resolved = resolveTarget(); // in standard form
        const QString target = resolved.value_or(QString());
        // No listing for these cases; `known` tells the pane whether there was a target to name in
        // its message.
        if (!resolved || PathNames::holdsUndecodedBytes(target)
            || PathProbe::kindOf(target) != PathProbe::Kind::Folder) {
            PaneListingRunner::deliverToGuiThread([deliver, target, known = resolved.has_value()] {
                deliver(known ? std::optional<QString>(target) : std::nullopt, std::nullopt);
            });
            return;
        }
        // The folder answered: it is listed on the listing pool like any other.
        SharedListings::Request listing = asked;
        listing.folder = target;
        // The listing runs on a pool worker with copies of the lister, request and ordering.
        ListingPool::workers()->start([lister, listing, target, ordering, deliver] {
            FolderListing listed = PaneListingRunner::list(lister, listing, ordering);
            PaneListingRunner::deliverToGuiThread(
                [deliver, target, listed = std::move(listed)]() mutable { deliver(target, std::move(listed)); });
        });
    };
    PathProbe::run(std::move(check), std::move(refused));
}
