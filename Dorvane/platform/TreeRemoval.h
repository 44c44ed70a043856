#pragma once

#include "platform/FileTransfer.h"

#include <QByteArray>

#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

// An entry's change time, as recorded when it was copied.
struct ChangeStamp {
    qint64 ctimeSec = 0;
    qint64 ctimeNsec = 0;
    bool operator==(const ChangeStamp &) const = default;

    static ChangeStamp of(const struct stat &st) { return {qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)}; }
};

// Removes a tree: our own temporary (a failed or stopped copy, a leftover of
// a killed one) or the source of a move across file systems once its copy is
// in place. Never follows links and never enters another file system; what
// it could not remove is kept and the first error noted.
class TreeRemoval
{
public:
    const TransferOptions *options = nullptr;
    dev_t device = 0;
    // For a moved source: the entries copied, by inode, with their change
    // time when copied. Entries missing here or changed since are kept.
    const std::unordered_map<ino_t, ChangeStamp> *copied = nullptr;
    // For our own temporary: a folder copied read-only (0555) would refuse
    // the removal of what it holds; give it back its owner's rights first.
    bool ownTree = false;
    bool keptSomething = false;
    int firstError = 0;
    // What was kept on purpose (changed since it was copied, or another
    // operation's copy under way), as paths from the removed item on: the
    // first keptNamesShown, and how many in all.
    static constexpr int keptNamesShown = 3;
    std::vector<std::string> keptNames;
    int keptCount = 0;

    // Removes `name` in `parentFd`; a folder with what it holds, bottom-up.
    void remove(int parentFd, const char *name);

    // Removes our temporary `name` in `folderFd`, whatever modes it carries.
    static void removeTemporary(int folderFd, const QByteArray &name);

private:
    void note(int error);
    bool mayRemove(const char *name, const struct stat &st);
    void keep();
    void removeEntry(int parentFd, const char *name);

    std::string m_relative; // the entry being looked at, from the removed item on
};
