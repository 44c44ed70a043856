#include "platform/MountTable.h"

#include <gtest/gtest.h>

// Each path goes with the longest mount point that is the path or a folder
// above it, by whole names: "/mnt/disk2" is not on "/mnt/disk". Mount points
// are read as the kernel escapes them.
TEST(MountTable, APathLiesOnTheLongestMountPointAboveItByWholeNames)
{
    const MountTable table
        = MountTable::fromMountInfo("22 1 0:21 / /proc rw,nosuid shared:5 - proc proc rw\n"
                                    "29 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                                    "40 29 0:50 / /mnt/disk rw shared:20 - fuse.sshfs host:/ rw\n"
                                    "41 40 0:51 / /mnt/disk/inner rw shared:21 - tmpfs tmpfs rw\n"
                                    "42 29 0:52 / /mnt/my\\040disk rw shared:22 - vfat /dev/sdb1 rw\n"
                                    "garbage\n");
    const struct {
        const char *path;
        const char *mountPoint;
    } cases[] = {
        {"/", "/"},
        {"/home/user/file", "/"},
        {"/mnt/disk", "/mnt/disk"},
        {"/mnt/disk/a/b", "/mnt/disk"},
        {"/mnt/disk2/a", "/"},
        {"/mnt/disk/inner/x", "/mnt/disk/inner"},
        {"/mnt/my disk/x", "/mnt/my disk"},
        {"/proc/self", "/proc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(table.mountPointOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.mountPoint)) << c.path;

    // No table at all (a chroot without /proc): everything lies on "/".
    EXPECT_EQ(MountTable::fromMountInfo({}).mountPointOf(QStringLiteral("/mnt/disk/a")), QStringLiteral("/"));
}
