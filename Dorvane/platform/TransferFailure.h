#pragma once

#include "platform/FileTransfer.h"
#include "platform/TransferItem.h"

#include <string>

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

    // Our text for an errno value.
    static QString errnoText(int code);
};
