#pragma once

#include <QtGlobal>

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>
#include <sys/types.h>

// What an original looked like when it was copied: its change and
// modification times and its size. An original counts as unchanged only
// while all three are what they were.
//
// Linux before 6.13 (Debian 12's kernel among them) stamps ext4, xfs, btrfs
// and tmpfs files at the clock tick (4 ms), and ext2 does so on any kernel:
// a write within the tick of the copy's first look leaves both times as they
// were. An append still shows in the size, and the copier checks the size
// and times once more on the open original after its last read. What stays
// undetectable is a rewrite to the very same size within that one tick.
struct ChangeStamp {
    qint64 ctimeSec = 0;
    qint64 mtimeSec = 0;
    qint64 size = 0;
    qint32 ctimeNsec = 0;
    qint32 mtimeNsec = 0;
    bool operator==(const ChangeStamp &) const = default;

    static ChangeStamp of(const struct stat &st)
    {
        return {qint64(st.st_ctim.tv_sec), qint64(st.st_mtim.tv_sec), qint64(st.st_size), qint32(st.st_ctim.tv_nsec),
                qint32(st.st_mtim.tv_nsec)};
    }
};

// What a copy made, entry by entry: the identity of each entry it created
// (inode, type, size, birth time where the file system keeps one, and once
// the entry is finished its own change time) with the original it was made
// from. It answers the two questions that decide whether anything of the
// user's may go:
// - does an entry of the copy still stand where it was made? (a move removes
//   an original only while its copy does, checked right before the removal)
// - did the copy make this entry? (a failed copy removes only its own
//   entries, never what another program put in it meanwhile)
// An inode number alone says little: file systems hand a freed number
// straight back (ext4 does), and many keep no birth time (ext2, ext3, ext4
// made with 128-byte inodes, most network file systems). A finished entry
// is therefore also known by its change time, which no program can set, and
// its modification time, which the copy took from its original: a file put
// in its place, or rewritten in place, has other ones. Where times are kept
// to the second (ext2 again), the change time alone would miss a change in
// the second the copy was finished; the modification time still shows it,
// unless the original was itself modified in that second. Folders count by
// identity alone (their times move as entries come and go; what they hold
// is checked entry by entry).
//
// Cost, measured (the heap in use before and after noting 100,000 entries):
// one statx per entry made, and 128 bytes per entry for a copy, 160 for a
// move (which also indexes the originals), held until the operation ends:
// 13 MB or 16 MB for a tree of 100,000 entries.
class CopyRecord
{
public:
    // How far an entry noted had got.
    enum class Stage {
        Making,  // a folder still being filled, or a file whose copy failed half-way: known by identity
        Finished // its data, mode and times are set: known by its change stamp too
    };

    struct Made {
        ChangeStamp sourceStamp; // the original's when it was copied
        qint64 bornSec = -1;     // -1: the file system keeps no birth time
        qint64 ctimeSec = 0;     // the copy's own change and modification
        qint64 mtimeSec = 0;     // times, once finished
        qint64 size = 0;         // compared for everything but folders
        ino_t sourceIno = 0;
        qint32 bornNsec = 0;
        qint32 ctimeNsec = 0;
        qint32 mtimeNsec = 0;
        mode_t type = 0; // S_IFREG, S_IFDIR, ...
        bool finished = false;
        bool sourceSteady = true; // the original stayed as it was while it was read
    };

    // Notes the entry just made at `name` in `folderFd` (empty name: the
    // entry open at `folderFd` itself) from the original `source`;
    // `sourceSteady` false when the original changed while it was read.
    // Returns 0, the errno of the statx, or EEXIST when the entry's inode
    // number is already noted: an entry the copy made earlier is gone and
    // its number was handed out again (the new entry is noted in its
    // place). Every entry is noted once. Safe from several threads.
    int add(int folderFd, const char *name, const struct stat &source, Stage stage, bool sourceSteady = true);
    // After the copy's own rename of the finished entry `name` in `folderFd`
    // (a rename moves the change time): takes its new change time, provided
    // nothing else of it changed.
    void renamed(int folderFd, const char *name);

    // Whether the entry `name` in `folderFd` (empty name: `folderFd` itself)
    // is one this copy made, of the same type and, with `sameSize`, the size
    // it was given, and unchanged since it was finished; `made` receives its
    // record then. An entry that cannot be looked at is not ours. (A file
    // whose copy failed half-way is ours by identity, not by size.)
    bool isOurs(int folderFd, const char *name, Made *made = nullptr, bool sameSize = true) const;
    // The same for an entry already looked at with statx (with its times).
    bool isOurs(const struct statx &stx, Made *made = nullptr, bool sameSize = true) const;
    // A quick answer from a listing's inode number and type (S_IFREG...),
    // for the common case, never for a removal: whether an entry so listed
    // may be one we made.
    bool listedAsOurs(ino_t ino, mode_t type) const;

    // Whether the entry `name` in `copyFolderFd` is the copy made of the
    // original described by `original`, and the original has not changed
    // since (for a folder: is still the same folder).
    bool standsFor(int copyFolderFd, const char *name, const struct stat &original) const;

    // Whether an entry was copied from the original with this inode (kept
    // only when indexSources() was called: for a move).
    bool copiedFrom(ino_t sourceIno) const;
    void indexSources() { m_indexSources = true; }

    size_t size() const;

private:
    static bool sameAs(const struct statx &stx, const Made &made, bool sameSize);

    mutable std::mutex m_mutex; // add() runs on the copy's worker threads
    std::unordered_map<ino_t, Made> m_made;
    std::unordered_set<ino_t> m_sources;
    bool m_indexSources = false;
    dev_t m_device = 0;
};
