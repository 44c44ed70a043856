#include "platform/TreeRemoval.h"

#include "platform/TransferTemporary.h"
#include "platform/UniqueFd.h"

#include <QByteArrayView>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The names in the folder open at `dirFd`, read before anything is removed:
// removing while reading a directory stream may skip entries. 0 or an errno.
int namesIn(int dirFd, std::vector<std::string> &names)
{
    DirectoryStream stream(openDirectoryStream(dirFd));
    if (!stream)
        return errno;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(stream.get());
        if (!entry)
            return errno;
        if (!isDotOrDotDot(entry->d_name))
            names.emplace_back(entry->d_name);
    }
}

// How many entries a kept folder holds, each file, link or empty folder
// counting one: what the user would have to look through.
int entriesHeld(int parentFd, const char *name, dev_t device)
{
    UniqueFd dir(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> names;
    if (!dir.valid() || namesIn(dir.get(), names) != 0 || names.empty())
        return 1;
    int count = 0;
    for (const std::string &child : names) {
        struct stat st;
        if (::fstatat(dir.get(), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
            && st.st_dev == device)
            count += entriesHeld(dir.get(), child.c_str(), device);
        else
            ++count;
    }
    return count;
}

// `st` as it was when its copy was made, for the comparison with the record.
struct stat withStamp(struct stat st, const ChangeStamp &stamp)
{
    st.st_ctim.tv_sec = stamp.ctimeSec;
    st.st_ctim.tv_nsec = stamp.ctimeNsec;
    st.st_mtim.tv_sec = stamp.mtimeSec;
    st.st_mtim.tv_nsec = stamp.mtimeNsec;
    st.st_size = stamp.size;
    return st;
}

} // namespace

TreeRemoval::TreeRemoval(Mode mode, dev_t device, const CopyRecord *record, const TransferOptions *options)
    : m_mode(mode)
    , m_device(device)
    , m_record(record)
    , m_options(options)
{
}

void TreeRemoval::note(int error)
{
    if (!firstError)
        firstError = error;
}

void TreeRemoval::keep(Kept &kept, int entries)
{
    if (int(kept.names.size()) < Kept::shown)
        kept.names.push_back(m_relative);
    ++kept.places;
    kept.count += entries;
}

void TreeRemoval::keep(Kept &kept, int parentFd, const char *name, const struct stat &st)
{
    keep(kept, S_ISDIR(st.st_mode) ? entriesHeld(parentFd, name, m_device) : 1);
}

bool TreeRemoval::mayRemove(int parentFd, const char *name, const struct stat &st, int copyParentFd,
                            const char *copyName)
{
    if (m_options && m_options->hooks && m_options->hooks->beforeRemoveSource) {
        if (int error = m_options->hooks->beforeRemoveSource(QByteArray(name))) {
            note(error);
            return false;
        }
    }
    switch (m_mode) {
    case Mode::OwnTemporary:
        return true;
    case Mode::FailedCopy:
        return m_record->isOurs(parentFd, name, nullptr, false);
    case Mode::MovedSource:
        break;
    }
    // Another name of an original whose first name this removal took: that
    // removal moved its change time, nothing else.
    struct stat asCopied = st;
    if (const auto it = m_unlinked.find(st.st_ino); it != m_unlinked.end() && ChangeStamp::of(st) == it->second.after)
        asCopied = withStamp(st, it->second.before);
    if (copyParentFd >= 0 && m_record->standsFor(copyParentFd, copyName, asCopied))
        return true;
    // Why not: the original changed or is new since the copy was made, or
    // its copy is gone (or replaced) meanwhile.
    CopyRecord::Made made;
    const bool copyStands = copyParentFd >= 0 && m_record->isOurs(copyParentFd, copyName, &made);
    if (copyStands || !m_record->copiedFrom(st.st_ino))
        keep(changed, parentFd, name, st);
    else
        keep(copyGone, parentFd, name, st);
    return false;
}

// Removes `name` in `parentFd`; a folder with what it holds, bottom-up,
// never following links and never entering another file system.
void TreeRemoval::remove(int parentFd, const char *name, int copyParentFd, const char *copyName)
{
    const size_t outer = m_relative.size();
    if (!m_relative.empty())
        m_relative += '/';
    m_relative += name;
    removeEntry(parentFd, name, copyParentFd, copyName ? copyName : name);
    m_relative.resize(outer);
}

// The entry is removed by name right after it was checked: a new version
// saved over it in between (an editor's save by rename) would go unchecked;
// the gap is two system calls wide. Renaming each entry to a private name
// first, checking what was renamed and only then removing it would close
// the gap for a rename and a statx more per entry. Measured (Release, 8
// cores): removing 100,000 files on ext4 took 16.3-18.4 s by name and
// 19.2-23.0 s so, on a loaded machine; moving a tree of 300,000 files from
// ext4 to tmpfs took 54.7 s by name and 57.6 s so (+5%) on a quiet one,
// where runs on a loaded one varied by a factor of two. Not done yet.
void TreeRemoval::unlinkEntry(int parentFd, const char *name, const struct stat &st)
{
    // An original with more names: what they look like once this one is gone.
    UniqueFd held;
    if (m_mode == Mode::MovedSource && st.st_nlink > 1)
        held = UniqueFd(::openat(parentFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (::unlinkat(parentFd, name, 0) != 0) {
        if (errno != ENOENT)
            note(errno);
        return;
    }
    struct stat after;
    if (held.valid() && ::fstat(held.get(), &after) == 0 && after.st_ino == st.st_ino && after.st_nlink > 0) {
        const auto it = m_unlinked.find(st.st_ino);
        const ChangeStamp before = it != m_unlinked.end() ? it->second.before : ChangeStamp::of(st);
        m_unlinked[st.st_ino] = {before, ChangeStamp::of(after)};
    }
}

void TreeRemoval::removeEntry(int parentFd, const char *name, int copyParentFd, const char *copyName)
{
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) // gone already: nothing of it is left to remove
            note(errno);
        return;
    }
    if (m_mode == Mode::MovedSource && name[0] == '.' && TransferTemporary::isTemporary(QByteArrayView(name))) {
        // A copy's temporary inside the moved original: one still under way
        // is its owner's to finish; the leftover of a killed copy of ours
        // goes with its folder.
        static const uid_t user = ::geteuid();
        if (TransferTemporary::inProgress(parentFd, name) || st.st_uid != user) {
            keep(changed, 1); // another operation's copy: one item, whatever it holds
            return;
        }
        removeTemporary(parentFd, QByteArray(name));
        if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            keep(changed, parentFd, name, st);
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (mayRemove(parentFd, name, st, copyParentFd, copyName))
            unlinkEntry(parentFd, name, st);
        return;
    }
    if (st.st_dev != m_device) {
        note(EBUSY); // a mount point: never emptied
        return;
    }
    if (!mayRemove(parentFd, name, st, copyParentFd, copyName))
        return;
    if (m_mode != Mode::MovedSource && (st.st_mode & S_IRWXU) != S_IRWXU) {
        // AT_SYMLINK_NOFOLLOW: should the folder have been swapped for a
        // link meanwhile, nothing it names is changed.
        (void)::fchmodat(parentFd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
    }
    {
        UniqueFd dir(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.valid()) {
            if (errno != ENOENT)
                note(errno);
            return;
        }
        // The copy's folder, to check each entry's copy against.
        UniqueFd copyDir;
        if (m_mode == Mode::MovedSource) {
            copyDir = UniqueFd(::openat(copyParentFd, copyName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!copyDir.valid() || !m_record->isOurs(copyDir.get(), "")) {
                keep(copyGone, parentFd, name, st);
                return;
            }
        }
        std::vector<std::string> names;
        if (const int error = namesIn(dir.get(), names))
            note(error);
        for (const std::string &child : names)
            remove(dir.get(), child.c_str(), copyDir.get(), child.c_str());
    }
    // Emptied: the folder itself goes only while its copy still stands.
    if (m_mode == Mode::MovedSource && !m_record->standsFor(copyParentFd, copyName, st)) {
        keep(copyGone, parentFd, name, st);
        return;
    }
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0) {
        if (errno == ENOENT)
            return;
        if (errno == ENOTEMPTY && (keptSomething() || firstError || m_mode == Mode::FailedCopy))
            return; // holds what was kept on purpose
        note(errno);
    }
}

void TreeRemoval::removeTemporary(int folderFd, const QByteArray &name)
{
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    TreeRemoval removal(Mode::OwnTemporary, st.st_dev);
    removal.remove(folderFd, name.constData());
}

bool TreeRemoval::removeMade(int folderFd, const QByteArray &name, const CopyRecord &made)
{
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    TreeRemoval removal(Mode::FailedCopy, st.st_dev, &made);
    removal.remove(folderFd, name.constData());
    return ::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0;
}
