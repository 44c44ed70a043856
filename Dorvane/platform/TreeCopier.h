#pragma once

#include "platform/CopyRecord.h"
#include "platform/FileTransfer.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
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
//
// Inside a folder tree the calling thread walks the folders (creating
// folders, links and special files itself) and hands the regular files to a
// few worker threads of this copier, started at the first file and ended with
// it: small files cost a handful of system calls each, so several in flight
// keep the disk and the CPUs busy where one thread waits on each call. A
// folder gets its mode and times once its last file is written. The first
// failure anywhere stops the walk and the workers at their next entry or
// chunk; copyTop returns only when no worker touches the copy any more, so
// the caller may remove the temporary or claim its real name right away.
//
// The walk never enters another operation's temporary (a copy under way into
// a folder of the tree): it is skipped, so it is neither copied half-made nor,
// for a move, removed from under its owner. Every entry made is noted once
// (CopyRecord); one whose inode number comes back for a new entry was taken
// out of the copy meanwhile, and the copy fails. Once the copy has its real
// name, checkStands lists it once more: each of its folders must still hold
// every entry made in it, else the copy fails rather than report success
// with parts missing.
class TreeCopier
{
public:
    TreeCopier(const TransferOptions &options, bool forMove);
    ~TreeCopier();
    TreeCopier(const TreeCopier &) = delete;
    TreeCopier &operator=(const TreeCopier &) = delete;

    // Whether the caller asked to stop.
    static bool isStopped(const TransferOptions &options)
    {
        return options.stop && options.stop->load(std::memory_order_relaxed);
    }

    // Copies the source (already lstat'ed as `st`) to `tempName` in
    // `destinationFd`. Returns 0 or an errno; `failedAt` then names the entry
    // (relative to the item) where it first failed.
    int copyTop(const QString &source, const struct stat &st, int destinationFd, const QByteArray &tempName);

    // After the copy has its real name `name` in `folderFd`: whether every
    // entry the copy made still stands there. 0, or EIO with quillonError
    // set when another program removed or replaced some meanwhile.
    int checkStands(int folderFd, const char *name);

    // Whether the entry open at `fd` lost its last name meanwhile (another
    // program removed it, or the folder it was in).
    static bool removedMeanwhile(int fd);

    std::string failedAt;
    bool createdTop = false;        // the temporary exists and is ours
    int quillonError = 0;           // a TransferErrorCode when the failure is ours
    bool destinationSide = false;   // the failure came from making or writing the copy
    bool attributesRefused = false; // the destination refused an extended attribute (tags, comments)
    CopyRecord made;                // every entry the copy made
    FileIdentity temporaryIdentity;
    // Entries copied without their extended attributes (tags, comments)
    // because the destination cannot hold any: the first few (paths from the
    // item on) and how many in all.
    std::vector<std::string> lostAttributes;
    int lostAttributesCount = 0;

private:
    struct Lane;
    struct Folder;
    struct Job;
    class Pool;

    int copyEntry(Lane &lane, int srcDirFd, const char *name, unsigned char type, int dstDirFd, const char *dstName);
    int copyRegular(Lane &lane, int srcDirFd, const char *name, int dstDirFd, const char *dstName);
    int copyRegularFrom(Lane &lane, int in, const struct stat &st, int dstDirFd, const char *dstName, const char *name);
    int copyDirectory(Lane &lane, UniqueFd in, const struct stat &st, int dstDirFd, const char *dstName);
    int copyContents(Lane &lane, const std::shared_ptr<Folder> &folder);
    int copySymlink(Lane &lane, int srcDirFd, const char *name, const struct stat &st, int dstDirFd,
                    const char *dstName);
    int copySpecial(Lane &lane, const struct stat &st, int dstDirFd, const char *dstName);
    // Copies the extended attributes; 0 or the errno of a refusal that fails the entry.
    int copyXattrs(const Lane &lane, int in, int out);
    // Notes an entry made (once: see CopyRecord::add); 0, or the failure
    // noted (an entry of the copy found gone fails the copy).
    int noteMade(const Lane &lane, int dstDirFd, const char *dstName, const struct stat &source,
                 CopyRecord::Stage stage, bool sourceSteady = true);
    int copyData(Lane &lane, int in, int out, const struct stat &st, const char *name);
    int copyRange(Lane &lane, int in, int out, off_t offset, off_t length, const char *name);
    int copyThroughBuffer(Lane &lane, int in, int out, off_t offset, off_t end, qint64 &copied);
    int finishFile(int out, const struct stat &st);
    int finishDirectory(int out, const struct stat &st);
    // Counts the entries of the copy found in the folder `name` (and its
    // subfolders) into `seen`; false when a folder of ours cannot be listed.
    bool findMade(int parentFd, const char *name, std::unordered_set<ino_t> &seen);
    int setMode(int out, const struct stat &st, mode_t createdWith);
    // Whether the file can go to a worker rather than be copied on this lane.
    bool mayHandOver(const Lane &lane) const;
    // Starts the workers at the first file to hand over; false when no
    // thread could be had (the walker then copies everything).
    bool startWorkers();
    // Queues the files gathered in `batch` (of one folder) and empties it.
    void handOver(Job &batch);
    void runJob(Lane &lane, Job &job);
    // Drops one hold on the folder; the last one gives it its mode and times.
    void leave(const std::shared_ptr<Folder> &folder);

    // Whether to stop: the caller asked, or an entry failed somewhere.
    bool halted() const { return isStopped(m_options) || m_failed.load(std::memory_order_relaxed); }
    void created(const Lane &lane);
    void reportProgress();
    // Notes the first failure (and where) and stops every lane; returns `error`.
    // `ownCode` is a TransferErrorCode when the refusal is ours.
    int fail(const Lane &lane, int error, int ownCode = 0);
    // The same for a failure in making or writing the copy.
    int failMaking(const Lane &lane, int error, int ownCode = 0);
    // The same for an extended attribute the destination refused.
    int failAttributes(const Lane &lane, int error);
    int firstError();

    TransferOptions m_options;
    const TransferHooks *m_hooks;
    bool m_forMove;
    mode_t m_umask;
    dev_t m_topDevice = 0;
    int m_workerCount = 0;
    // Dropped once the kernel refuses them: each refusal is the file system's
    // answer, the same for every file of the item.
    std::atomic<bool> m_cloneWorks{true};
    std::atomic<bool> m_rangeWorks{true};
    std::atomic<bool> m_sendfileWorks{true};
    std::atomic<qint64> m_bytes{0};
    std::atomic<qint64> m_entries{0};
    std::atomic<bool> m_failed{false};
    std::mutex m_mutex; // guards the first failure, failedAt, quillonError and lostAttributes
    int m_firstError = 0;
    std::unique_ptr<Pool> m_pool;
};
