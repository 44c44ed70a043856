#pragma once

#include <QtGlobal>

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>
#include <sys/types.h>

// An entry's change time, as recorded when it was copied.
struct ChangeStamp {
    qint64 ctimeSec = 0;
    qint64 ctimeNsec = 0;
    bool operator==(const ChangeStamp &) const = default;

    static ChangeStamp of(const struct stat &st) { return {qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)}; }
};

// What a copy made, entry by entry: the identity of each entry it created
// (inode, type, size and, where the file system keeps one, birth time) with
// the original it was made from. It answers the two questions that decide
// whether anything of the user's may go:
// - does an entry of the copy still stand where it was made? (a move removes
//   an original only while its copy does, checked right before the removal)
// - did the copy make this entry? (a failed copy removes only its own
//   entries, never what another program put in it meanwhile)
// The birth time tells a new entry from ours when the file system hands a
// freed inode number straight back (ext4 does).
//
// Cost: one statx per entry made and one hash entry (about 100 bytes) per
// entry, held until the operation ends: 10 MB for a tree of 100,000 entries.
class CopyRecord
{
public:
    struct Made {
        mode_t type = 0;     // S_IFREG, S_IFDIR, ...
        qint64 size = 0;     // compared for everything but folders
        qint64 bornSec = -1; // -1: the file system keeps no birth time
        qint64 bornNsec = 0;
        ino_t sourceIno = 0;
        ChangeStamp sourceStamp; // the original's change time when it was copied
    };

    // Notes the entry just made at `name` in `folderFd` (empty name: the
    // entry open at `folderFd` itself) from the original `source`. Returns 0
    // or the errno of the statx. Safe from several threads.
    int add(int folderFd, const char *name, const struct stat &source);

    // Whether the entry `name` in `folderFd` (empty name: `folderFd` itself)
    // is one this copy made, of the same type and, with `sameSize`, the size
    // it was given; `made` receives its record then. An entry that cannot be
    // looked at is not ours. (A file whose copy failed half-way is ours by
    // identity, not by size.)
    bool isOurs(int folderFd, const char *name, Made *made = nullptr, bool sameSize = true) const;
    // The same for an entry already looked at with statx.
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

    size_t size() const { return m_made.size(); }
    dev_t device() const { return m_device; }
    bool empty() const { return m_made.empty(); }

private:
    static bool sameAs(const struct statx &stx, const Made &made, bool sameSize);

    mutable std::mutex m_mutex; // add() runs on the copy's worker threads
    std::unordered_map<ino_t, Made> m_made;
    std::unordered_set<ino_t> m_sources;
    bool m_indexSources = false;
    dev_t m_device = 0;
};
