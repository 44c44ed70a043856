#pragma once

#include "platform/FileSystemError.h"

#include <QString>

#include <functional>
#include <optional>

// The two short calls behind naming an item (a new folder, a rename), the
// rule that names a copy or move target, and the writability test of a
// destination folder. Each works on absolute paths, never overwrites anything
// and returns the failure as a value. A path holding a NUL character is
// refused (InvalidPath), never cut short.
namespace ItemNaming {

// A path in `folder` at which nothing exists, not even a dangling symbolic
// link: the item's own name when free, else "<base> copy[.ext]",
// "<base> copy 3[.ext]", "<base> copy 4[.ext]", ... (2 is never used). Only
// looks: a caller must still create the target exclusively and ask again
// when it lost a race.
QString uniqueDestination(const QString &itemPath, const QString &folder);

// Creates the folder (missing parent folders are not created). Anything at
// the path, a dangling symbolic link included, fails with EEXIST.
std::optional<FileSystemError> createFolder(const QString &path);

// Renames `from` to `to` (same file system only). Anything at `to`, a
// dangling symbolic link included, fails with EEXIST; this holds also
// against a race (RENAME_NOREPLACE, or where a file system refuses it, an
// exclusive claim of the name before the rename). An item
// whose name was not valid UTF-8 (see PathNames) is refused
// (InvalidEncoding): encoded back, its name would be another item's.
std::optional<FileSystemError> renameItem(const QString &from, const QString &to);

// Whether the process may create entries in the folder (access(2) with
// W_OK): 0, or why not as an errno (EROFS on a read-only file system,
// EACCES without write permission, ENOENT or ENOTDIR when the folder is gone).
int writableError(const QString &path);

// Test seam for renameItem, consulted only when set (set it while no rename runs).
struct RenameHooks {
    // Behave as if the file system refused RENAME_NOREPLACE (EINVAL).
    bool noReplaceUnsupported = false;
    // After the target was found free, right before it is claimed.
    std::function<void()> beforeClaim;
};
void setRenameHooksForTesting(const RenameHooks *hooks);

} // namespace ItemNaming
