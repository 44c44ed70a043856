#pragma once

#include "platform/FileTransfer.h"
#include "platform/TransferItem.h"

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
    // One of our own refusals.
    static TransferError own(const TransferItem &item, TransferErrorCode code);

    // The destination folder could not be opened.
    static TransferError destinationUnopenable(const TransferItem &item, int code);
    // A move across file systems whose copy could not be written to the disk.
    static TransferError copyNotSynced(const TransferItem &item, int code);
    // A move across file systems whose original could not be removed.
    static TransferError originalNotRemoved(const TransferItem &item, int code);
    // A move across file systems that kept parts of its original on purpose:
    // `kept` names the first few (paths from the item on), `keptCount` all.
    static TransferError sourceChanged(const TransferItem &item, const std::vector<std::string> &kept, int keptCount);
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
