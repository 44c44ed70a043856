#pragma once

#include "platform/CopyRecord.h"
#include "platform/FileTransfer.h"

#include <QByteArray>

#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

// Removes a tree: our own temporary (a failed or stopped copy, a leftover of
// a killed one) or the source of a move across file systems once its copy is
// in place. Never follows links and never enters another file system; what
// it could not remove is kept and the first error noted. An entry that is
// already gone (another program took it) is no error: nothing of it is left
// to remove.
class TreeRemoval
{
public:
    enum class Mode {
        // Our own temporary: everything goes, whatever modes it carries (a
        // folder copied read-only, 0555, would refuse the removal of what it
        // holds: it gets its owner's rights back first).
        OwnTemporary,
        // A failed copy: only what the copy recorded in `record` made goes,
        // whatever modes it carries; what another program put into it stays.
        FailedCopy,
        // A moved source: an entry of the original goes only while its copy
        // (recorded in `record`) stands, checked right before the removal:
        // the copy's entry at the same place under the copy's name is the
        // one made from it, and the original has not changed since.
        MovedSource,
    };

    TreeRemoval(Mode mode, dev_t device, const CopyRecord *record = nullptr, const TransferOptions *options = nullptr);

    // Entries of a moved source or of a failed copy are set aside under a
    // private name between their check and their removal, in folders of up
    // to this many entries; larger folders remove by name (see unlinkEntry).
    static constexpr size_t setAsideUpTo = 1000;

    int firstError = 0;

    // What a moved source kept on purpose: the places (paths from the removed
    // item on; the first `shown`, and how many places in all), and how many
    // entries they hold (a kept folder counts what is in it).
    struct Kept {
        static constexpr int shown = 3;
        std::vector<std::string> names;
        int places = 0;
        int count = 0;
    };
    Kept changed;  // changed since it was copied, new, or another operation's copy under way
    Kept copyGone; // its copy was removed or replaced meanwhile
    bool keptSomething() const { return changed.count > 0 || copyGone.count > 0; }

    // Removes `name` in `parentFd`; a folder with what it holds, bottom-up.
    // For a moved source, `copyParentFd` and `copyName` give the place of
    // its copy.
    void remove(int parentFd, const char *name, int copyParentFd = -1, const char *copyName = nullptr);

    // Removes our temporary `name` in `folderFd`, whatever modes it carries.
    static void removeTemporary(int folderFd, const QByteArray &name);
    // Removes from `name` in `folderFd` what the copy recorded in `made`
    // made, whatever modes it carries; true when nothing is left there.
    static bool removeMade(int folderFd, const QByteArray &name, const CopyRecord &made,
                           const TransferOptions *options = nullptr);

private:
    void note(int error);
    // Whether the entry may go; notes why not when it may not.
    bool mayRemove(int parentFd, const char *name, const struct stat &st, int copyParentFd, const char *copyName);
    // Notes the entry `name` in `parentFd` as kept; a folder counts the
    // entries it holds.
    void keep(Kept &kept, int parentFd, const char *name, const struct stat &st);
    // The same for a place counted as `entries` entries.
    void keep(Kept &kept, int entries);
    void removeEntry(int parentFd, const char *name, int copyParentFd, const char *copyName);
    // Removes the checked non-folder entry `name` (as `st`), provided it is
    // still the entry that was checked.
    void unlinkEntry(int parentFd, const char *name, const struct stat &st);
    // Removes `name` by name (a large folder's entry).
    void unlinkByName(int parentFd, const char *name, const struct stat &st);
    // After one name of the original `st` went: what its other names look
    // like now (`heldFd`: the inode, held across the removal, or -1).
    void noteUnlinked(int heldFd, const struct stat &st);
    // Whether a test's hook has the file systems refuse RENAME_NOREPLACE.
    bool noReplaceUnsupported() const;
    // A fresh private name for an entry about to go.
    QByteArray asideName();
    // Puts the entry set aside at `aside` back at `name` (`st`: what it is
    // now) and notes it in `kept`, if given; when `name` was taken
    // meanwhile, it stays under its private name, noted as changed.
    void putBack(int parentFd, const char *aside, const char *name, const struct stat &st, Kept *kept);

    const Mode m_mode;
    const dev_t m_device;
    const CopyRecord *const m_record;
    const TransferOptions *const m_options;
    std::string m_relative;   // the entry being looked at, from the removed item on
    QByteArray m_asidePrefix; // a random start of this removal's private names
    quint64 m_asideCount = 0;
    bool m_setAside = true; // in the folder being emptied
    // Originals with more than one name, one of which this removal took:
    // what the remaining names look like right after, so that the removal of
    // a name does not count as a change of the others.
    struct Unlinked {
        ChangeStamp before;
        ChangeStamp after;
    };
    std::unordered_map<ino_t, Unlinked> m_unlinked;
};
