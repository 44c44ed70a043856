#pragma once

#include "platform/CopyRecord.h"
#include "platform/FileTransfer.h"

#include <QByteArray>

#include <string>
#include <vector>

#include <sys/stat.h>

// Removes a tree: our own temporary (a failed or stopped copy, a leftover of
// a killed one) or the source of a move across file systems once its copy is
// in place. Never follows links and never enters another file system; what
// it could not remove is kept and the first error noted.
class TreeRemoval
{
public:
    const TransferOptions *options = nullptr;
    dev_t device = 0;
    // For a moved source: what its copy made. An entry of the original is
    // removed only while its copy stands, checked right before the removal
    // (the copy's entry at the same place under the copy's name is the one
    // made from it, and the original has not changed since).
    const CopyRecord *copy = nullptr;
    // For a failed copy: only what the copy made is removed; what another
    // program put into it stays.
    const CopyRecord *madeByUs = nullptr;
    // For our own temporary: a folder copied read-only (0555) would refuse
    // the removal of what it holds; give it back its owner's rights first.
    bool ownTree = false;
    int firstError = 0;

    // What a moved source kept on purpose, as paths from the removed item on:
    // the first `shown`, and how many in all.
    struct Kept {
        static constexpr int shown = 3;
        std::vector<std::string> names;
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
    static bool removeMade(int folderFd, const QByteArray &name, const CopyRecord &made);

private:
    void note(int error);
    // Whether the entry may go; notes why not when it may not.
    bool mayRemove(int parentFd, const char *name, const struct stat &st, int copyParentFd, const char *copyName);
    void keep(Kept &kept);
    void removeEntry(int parentFd, const char *name, int copyParentFd, const char *copyName);

    std::string m_relative; // the entry being looked at, from the removed item on
};
