#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// The copy and move engine under the file operations. Plain C++ over POSIX
// calls, usable on any thread; one call works on one item (a file, a link, a
// special file or a whole folder tree).
//
// What it promises:
// - Nothing is ever overwritten. Every target is created exclusively
//   (O_CREAT|O_EXCL|O_NOFOLLOW, mkdirat, symlinkat, mknodat) or renamed into
//   place with renameat2(RENAME_NOREPLACE); a name taken at the last moment
//   moves the item on to the next free " copy" name.
// - A copy is built under a hidden temporary name in the destination folder
//   (".quillon-partial-", the process ID, a tag of this system and a random
//   marker) and renamed to its real name only when complete. A failed or
//   stopped copy removes what it made, whatever modes the folders copied into
//   it carry, so no partial item ever carries a real name; it never removes
//   what another program put into it meanwhile (that is kept under a visible
//   name, and the failure says where). If the process is
//   killed mid-copy, a hidden temporary may remain in the destination folder
//   until removeLeftovers() runs there; a partial item under a real name never
//   does. (A copy is not synced to the disk, as with
//   cp: a power failure right after it may still cost data not yet written.)
// - The source of a copy is only read. A move across file systems copies the
//   whole item first and removes the source only after the copy is in place
//   under its real name and written to the disk (syncfs), and each entry of
//   the source only while its copy stands, checked right before its removal
//   (the copy's entry under the real name is the one made from it: device,
//   inode, type, size, birth time where kept, and its change time since it
//   was finished; the original's change and modification times and size are
//   what they were when it was copied). An entry that changed after it was
//   copied, or whose copy another program removed or replaced meanwhile, is
//   left in place (and reported, counting what kept folders hold); the other
//   names of a file with several do not count as changed by the removal of
//   one. Such a move refuses a folder that holds another mounted file
//   system.
// - An operation says it succeeded only when the item stands complete at the
//   place it names: the copy is checked under its real name, after the
//   rename, and fails when entries of its own are missing there; one whose
//   destination folder was moved away or removed while it ran fails with a
//   message saying where the item is now (a move across file systems checks
//   again once its original is removed). A copy's temporary, of a running
//   operation or left by a killed one, is never copied along; one under way
//   is never moved or removed, and nothing is copied or moved into one. A
//   second operation on an item being moved, on what it holds or on a folder
//   that holds it is refused (MovingItems).
// - Errors on the destination's side name the destination folder; a large
//   file notices within a chunk that its copy was removed meanwhile.
// - A folder is never copied or moved into itself or into one of its
//   subfolders.
// - Links are copied as links; FIFOs, sockets and devices are recreated,
//   never opened for reading. Modes (without set-user/group-ID bits when the
//   owner differs), access and modification times and extended attributes
//   are kept or the item fails (a move then keeps its original); ownership is
//   not. Where the destination cannot hold extended attributes at all, the
//   item goes without them and TransferResult::note says which lost them. Hard links inside a folder become separate
//   files.
// - File data moves with copy_file_range in large chunks (the kernel clones
//   where the file system offers it), with an explicit FICLONE first; holes
//   of sparse files are kept. The files of a folder tree are copied by a few
//   worker threads at once; a failure in any of them stops the whole item.

// An error as a value: where it comes from, its code and the text shown to
// the user.
struct TransferError {
    QString domain; // "posix" (code is an errno), "gio" (a GIO error code) or "quillon"
    int code = 0;
    QString description;
};

enum class TransferErrorCode {
    // Codes of the "quillon" domain.
    NoDestination = 1,
    IntoItself,
    NotAbsolute,
    UnreadableName,
    NestedMount,
    SourceChanged,
    NulInPath,          // a NUL would cut the path short and name another item
    CopyChanged,        // another program took entries out of the copy while it was made
    DestinationMoved,   // the destination folder was moved or removed while the item went into it
    SourceMoved,        // the original was moved away before a move across file systems removed it
    InProgress,         // the item is another operation's copy still under way
    BeingMoved,         // another operation of this program is moving the item
    DestinationRemoved, // the destination folder was removed while the item went into it
};

struct TransferProgress {
    qint64 bytes = 0;   // file data copied so far
    qint64 entries = 0; // entries (files, folders, links) created so far
};

// Test seams: each returns 0 to go on, or an errno to fail at that point as if
// the system had reported it. Only consulted when set.
struct TransferHooks {
    // Before each chunk of file data is copied (offset 0 before the first),
    // with the entry's name. Called on the copy's worker threads too, several
    // at once.
    std::function<int(const QByteArray &name, qint64 offset)> beforeChunk;
    // Once the first failure of an item is noted (every other thread of the
    // copy stops at its next entry or chunk from then on), on the thread that
    // met it.
    std::function<void(int error)> afterFirstFailure;
    // Between choosing a free target name and claiming it.
    std::function<void(const QString &targetPath)> beforeClaimName;
    // Before each entry of a moved source is removed after a cross-device copy.
    std::function<int(const QByteArray &name)> beforeRemoveSource;
    // Once a file (or link...) of a moved source, or of a failed copy, was
    // checked and may go, before it is set aside under a private name (in a
    // folder too large for that: before it is removed by name).
    std::function<void(const QByteArray &name)> afterRemovalCheck;
    // Once it is set aside, with the private name, before it is looked at
    // again and removed.
    std::function<void(const QByteArray &aside)> afterSetAside;
    // Behave as if the file systems refused RENAME_NOREPLACE (EINVAL).
    bool noReplaceUnsupported = false;
    // Behave as if a same-file-system rename failed with EXDEV.
    bool forceCrossDevice = false;
    // Behave as if the kernel offered no way to copy file data itself (no
    // clone, copy_file_range or sendfile): data goes through our buffer.
    bool copyThroughBuffer = false;
    // When 0 or more: start at most that many worker threads, as if the
    // system refused the rest (a process or container limit).
    int workerThreads = -1;
    // Behave as if the system refused the thread an operation runs on
    // (consulted by the operation center).
    bool refuseOperationThread = false;
    // Once a folder of the copy is complete (its mode and times set), with
    // its path from the item on; on the copy's worker threads too.
    std::function<void(const QByteArray &relative)> afterFolderDone;
    // Once a folder is copied whole under its temporary name (in the
    // destination folder), before it is named.
    std::function<void(const QByteArray &temporaryName)> afterCopied;
    // Once the copy has its real name (the final path), before it is checked.
    std::function<void(const QString &targetPath)> afterNamed;
    // Once a move across file systems has removed its original, before it
    // checks where the copy is.
    std::function<void()> afterRemovingOriginal;
    // Before each extended attribute is set on the copy, with its name.
    std::function<int(const QByteArray &name)> beforeSetAttribute;
};

struct TransferOptions {
    // Checked between entries and between chunks; when it turns true the item
    // stops with ECANCELED and its temporary is removed.
    const std::atomic<bool> *stop = nullptr;
    // Called on the calling thread after each entry it walks past and after
    // each chunk of a large file it copies itself, with running totals (which
    // include what the workers have copied by then), and once more when the
    // item is complete.
    std::function<void(const TransferProgress &)> progress;
    const TransferHooks *hooks = nullptr;
    // Also how often a large file checks that its copy was not removed
    // meanwhile: at 16 MiB, well within a second on any disk.
    qint64 chunkBytes = qint64(16) << 20;
    // Threads that copy the files of a folder tree beside the calling thread,
    // which walks the folders; -1 chooses from the processor count, 0 copies
    // everything on the calling thread.
    int workers = -1;
};

struct TransferResult {
    std::optional<TransferError> error;
    QString target; // the item's final path when it succeeded
    // What the user should know of an item that went through all the same:
    // entries that arrived without their tags or comments.
    QString note;
    bool ok() const { return !error.has_value(); }
};

class FileTransfer
{
public:
    // Copies the item at the absolute path `source` into `destinationFolder`
    // under the first free name (the item's own name, then " copy", " copy 3"...).
    static TransferResult copyItem(const QString &source, const QString &destinationFolder,
                                   const TransferOptions &options = {});

    // Moves the item into `destinationFolder` under the first free name: a
    // rename on one file system, a complete copy and then the removal of the
    // source across file systems.
    static TransferResult moveItem(const QString &source, const QString &destinationFolder,
                                   const TransferOptions &options = {});

    // The start of the hidden names that copies in progress carry.
    static QString temporaryPrefix();
    // The start of the hidden names of the copies of process `pid` on this
    // system.
    static QString temporaryPrefix(qint64 pid);

    // Removes from `folder` the temporaries left by copies whose process no
    // longer runs (killed mid-copy). Only temporaries of this system, of our
    // user and of a process that has ended are touched; never one of a
    // running process. Returns how many were removed. Reads the whole folder:
    // call it once per operation, not per item.
    static int removeLeftovers(const QString &folder);

    // Our text for an errno value.
    static QString errnoText(int code);
};
