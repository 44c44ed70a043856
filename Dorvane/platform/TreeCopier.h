#pragma once

#include "platform/FileTransfer.h"
#include "platform/TreeRemoval.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

// A file's identity: its device and inode.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileIdentity &) const = default;

    static FileIdentity of(const struct stat &st) { return {st.st_dev, st.st_ino}; }
};

// Copies one item (a file, a link, a special file or a whole folder tree) to
// a name of ours in the destination folder, entry by entry through open
// descriptors, never following links and never writing over anything. What
// it leaves on failure is the caller's to remove (createdTop says whether
// there is anything).
class TreeCopier
{
public:
    TreeCopier(const TransferOptions &options, bool forMove);

    // Whether the caller asked to stop.
    static bool isStopped(const TransferOptions &options)
    {
        return options.stop && options.stop->load(std::memory_order_relaxed);
    }

    // Copies the source (already lstat'ed as `st`) to `tempName` in
    // `destinationFd`. Returns 0 or an errno; `failedAt` then names the entry
    // (relative to the item) where it failed.
    int copyTop(const QString &source, const struct stat &st, int destinationFd, const QByteArray &tempName);

    std::string failedAt;
    bool createdTop = false; // the temporary exists and is ours
    int quillonError = 0; // a TransferErrorCode when the failure is ours
    std::unordered_map<ino_t, ChangeStamp> copied; // when copying for a move
    FileIdentity temporaryIdentity;

private:
    int copyEntry(int srcDirFd, const char *name, unsigned char type, int dstDirFd, const char *dstName);
    int copyRegular(int srcDirFd, const char *name, int dstDirFd, const char *dstName);
    int copyRegularFrom(int in, const struct stat &st, int dstDirFd, const char *dstName, const char *name);
    int copyDirectory(int srcFd, const struct stat &st, int dstDirFd, const char *dstName);
    int copyContents(int srcFd, int dstFd);
    int copySymlink(int srcDirFd, const char *name, const struct stat &st, int dstDirFd, const char *dstName);
    int copySpecial(const struct stat &st, int dstDirFd, const char *dstName);
    int copyData(int in, int out, const struct stat &st, const char *name);
    int copyRange(int in, int out, off_t offset, off_t length, const char *name);
    int copyThroughBuffer(int in, int out, off_t offset, off_t end, qint64 &copied);
    void finishFile(int in, int out, const struct stat &st);
    void finishDirectory(int in, int out, const struct stat &st);
    void setMode(int out, const struct stat &st, mode_t createdWith);
    void record(const struct stat &st)
    {
        if (m_forMove)
            copied.emplace(st.st_ino, ChangeStamp::of(st));
    }
    void created()
    {
        if (m_pathLengths.empty())
            createdTop = true;
    }
    void reportProgress()
    {
        if (m_options.progress)
            m_options.progress(m_progress);
    }
    void pushName(const char *name)
    {
        m_pathLengths.push_back(m_relative.size());
        if (!m_relative.empty())
            m_relative += '/';
        m_relative += name;
    }
    void popName()
    {
        m_relative.resize(m_pathLengths.back());
        m_pathLengths.pop_back();
    }
    int fail(int error)
    {
        if (failedAt.empty())
            failedAt = m_relative;
        return error;
    }

    TransferOptions m_options;
    const TransferHooks *m_hooks;
    bool m_forMove;
    mode_t m_umask;
    dev_t m_topDevice = 0;
    bool m_cloneWorks = true;
    bool m_rangeWorks = true;
    bool m_sendfileWorks = true;
    std::vector<char> m_buffer;
    std::string m_relative;
    std::vector<size_t> m_pathLengths;
    TransferProgress m_progress;
};
