#include "platform/TreeRemoval.h"

#include "platform/TransferTemporary.h"
#include "platform/UniqueFd.h"

#include <QByteArrayView>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

void TreeRemoval::note(int error)
{
    if (!firstError)
        firstError = error;
}

void TreeRemoval::keep(Kept &kept)
{
    if (int(kept.names.size()) < Kept::shown)
        kept.names.push_back(m_relative);
    ++kept.count;
}

bool TreeRemoval::mayRemove(int parentFd, const char *name, const struct stat &st, int copyParentFd,
                            const char *copyName)
{
    if (options && options->hooks && options->hooks->beforeRemoveSource) {
        if (int error = options->hooks->beforeRemoveSource(QByteArray(name))) {
            note(error);
            return false;
        }
    }
    if (madeByUs)
        return madeByUs->isOurs(parentFd, name, nullptr, false);
    if (!copy)
        return true;
    if (copyParentFd >= 0 && copy->standsFor(copyParentFd, copyName, st))
        return true;
    // Why not: the original changed or is new since the copy was made, or
    // its copy is gone (or replaced) meanwhile.
    CopyRecord::Made made;
    const bool copyStands = copyParentFd >= 0 && copy->isOurs(copyParentFd, copyName, &made);
    if (copyStands || !copy->copiedFrom(st.st_ino))
        keep(changed);
    else
        keep(copyGone);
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

void TreeRemoval::removeEntry(int parentFd, const char *name, int copyParentFd, const char *copyName)
{
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        note(errno);
        return;
    }
    if (copy && name[0] == '.' && TransferTemporary::isTemporary(QByteArrayView(name))) {
        // A copy's temporary inside the moved original: one still under way
        // is its owner's to finish; the leftover of a killed copy of ours
        // goes with its folder.
        static const uid_t user = ::geteuid();
        if (TransferTemporary::inProgress(QByteArrayView(name)) || st.st_uid != user) {
            keep(changed);
            return;
        }
        removeTemporary(parentFd, QByteArray(name));
        if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            keep(changed);
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (mayRemove(parentFd, name, st, copyParentFd, copyName) && ::unlinkat(parentFd, name, 0) != 0)
            note(errno);
        return;
    }
    if (st.st_dev != device) {
        note(EBUSY); // a mount point: never emptied
        return;
    }
    if (!mayRemove(parentFd, name, st, copyParentFd, copyName))
        return;
    if (ownTree && (st.st_mode & S_IRWXU) != S_IRWXU) {
        // AT_SYMLINK_NOFOLLOW: should the folder have been swapped for a
        // link meanwhile, nothing it names is changed.
        (void)::fchmodat(parentFd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
    }
    {
        UniqueFd dir(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.valid()) {
            note(errno);
            return;
        }
        // The copy's folder, to check each entry's copy against.
        UniqueFd copyDir;
        if (copy) {
            copyDir = UniqueFd(::openat(copyParentFd, copyName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!copyDir.valid() || !copy->isOurs(copyDir.get(), "")) {
                keep(copyGone);
                return;
            }
        }
        // Read the names first: removing while reading a directory
        // stream may skip entries.
        std::vector<std::string> names;
        DirectoryStream stream(openDirectoryStream(dir.get()));
        if (!stream) {
            note(errno);
            return;
        }
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(stream.get());
            if (!entry) {
                if (errno)
                    note(errno);
                break;
            }
            if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                names.emplace_back(entry->d_name);
        }
        stream.reset(); // before the walk goes deeper
        for (const std::string &child : names)
            remove(dir.get(), child.c_str(), copyDir.get(), child.c_str());
    }
    // Emptied: the folder itself goes only while its copy still stands.
    if (copy && !copy->standsFor(copyParentFd, copyName, st)) {
        keep(copyGone);
        return;
    }
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0) {
        if (errno == ENOTEMPTY && (keptSomething() || firstError || madeByUs))
            return; // holds what was kept on purpose
        note(errno);
    }
}

void TreeRemoval::removeTemporary(int folderFd, const QByteArray &name)
{
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    TreeRemoval removal;
    removal.device = st.st_dev;
    removal.ownTree = true;
    removal.remove(folderFd, name.constData());
}

bool TreeRemoval::removeMade(int folderFd, const QByteArray &name, const CopyRecord &made)
{
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    TreeRemoval removal;
    removal.device = st.st_dev;
    removal.ownTree = true;
    removal.madeByUs = &made;
    removal.remove(folderFd, name.constData());
    return ::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0;
}
