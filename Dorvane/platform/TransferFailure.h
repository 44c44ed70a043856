#pragma once

#include "platform/FileTransfer.h"
#include "platform/MovingItems.h"
#include "platform/TransferItem.h"
#include "platform/TreeRemoval.h"

#include <string>
#include <vector>

// The texts of the copy and move engine's failures: one plain sentence per
// failure, naming the item and, where it helps, the entry inside it.
class TransferFailure
{
public:
    TransferFailure() = delete;

    // A system error (`code` is an errno); `inside` is the entry, relative to
    // the item, where it happened.
    static TransferError posix(const TransferItem &item, int code, const std::string &inside = {});
    // The same for a failure in making or writing the copy: it names the
    // destination folder, where the cause lies.
    // `attributes`: it refused the tags and comments (extended attributes).
    static TransferError posixMaking(const TransferItem &item, int code, const std::string &inside = {},
                                     bool attributes = false);
    // One of our own refusals.
    static TransferError own(const TransferItem &item, TransferErrorCode code);
    // Another operation moves the item, an item that holds it or one it holds.
    static TransferError beingMoved(const TransferItem &item, MovingItems::Meeting meeting);
    static QString beingMovedText(const QString &name, MovingItems::Meeting meeting);
    // The destination folder was removed while the item went into it.
    static TransferError destinationRemoved(const TransferItem &item);
    // The destination lies inside another operation's copy under way.
    static TransferError destinationInProgress(const TransferItem &item);
    // Adds to the failure of a move that kept parts of its original (see
    // sourceKept) how many and where.
    static void addKeptParts(TransferError &error, const TransferItem &item, int changedCount, int goneCount);
    // Adds to a failure where what another program put into the failed copy
    // was kept.
    static void addKeptRest(TransferError &error, const QString &keptAt);
    // A note for an item that arrived, but without the extended attributes
    // (tags, comments) of `lost` (paths from the item on, the first few) and
    // `lostCount` entries in all.
    static QString attributesLost(const TransferItem &item, const std::vector<std::string> &lost, int lostCount);

    // The destination folder could not be opened.
    static TransferError destinationUnopenable(const TransferItem &item, int code);
    // A move across file systems whose copy could not be written to the disk.
    static TransferError copyNotSynced(const TransferItem &item, int code);
    // A move across file systems whose original could not be removed.
    static TransferError originalNotRemoved(const TransferItem &item, int code);
    // A move across file systems that kept parts of its original on purpose:
    // `changed` changed during the move (or are another operation's copies),
    // the copies of `gone` were removed or replaced meanwhile. Each names the
    // first few places (paths from the item on) and counts what they hold.
    static TransferError sourceKept(const TransferItem &item, const TreeRemoval::Kept &changed,
                                    const TreeRemoval::Kept &gone);
    // The destination folder was moved away (`now` is where it is now) or
    // removed (`now` empty) while the item went into it under `placedName`.
    // `originalKept`: a move across file systems that kept its original.
    static TransferError destinationMoved(const TransferItem &item, const QString &placedName, const QString &now,
                                          bool originalKept);
    // A move across file systems whose original was moved away (`now` is the
    // folder it is in now, or empty when unknown) before it was removed.
    static TransferError sourceMoved(const TransferItem &item, const QString &now);

    // Our text for an errno value.
    static QString errnoText(int code);
};
