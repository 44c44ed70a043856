#pragma once

#include "platform/FileTransfer.h"

#include <QString>

#include <optional>

// Moving items to the desktop's Trash (the freedesktop Trash, through GIO:
// the home trash or the trash folder of the item's own mount, with escaped
// info files). A link is trashed as the link. Nothing is ever deleted in
// place of trashing: when no trash can take the item, it stays where it is
// and GIO's message is the failure.
class Trash
{
public:
    // Returns the failure, or nothing on success. Safe on any thread.
    static std::optional<TransferError> moveToTrash(const QString &path);
};
