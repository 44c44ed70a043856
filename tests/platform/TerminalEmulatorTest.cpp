#include "platform/terminal/TerminalEmulator.h"
#include "support/HangingChdir.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// The terminal passes on what the child reports as it comes, in order, with
// nothing looked up on disk and nothing dropped: which reports are news (a
// folder reported again, the pane's own change coming back) is for the owner
// of the shell to say.
TEST(TerminalEmulator, PassesOnFolderReportsAndTheHooksWordAsTheyCome)
{
    TerminalEmulator terminal;
    terminal.setShellHookToken("f00d");
    QStringList seen;
    QObject::connect(&terminal, &TerminalEmulator::currentDirectoryReported,
                     [&](const QString &path, const QString &shellLink) {
                         seen.append(QStringLiteral("folder ") + path
                                     + (shellLink.isEmpty() ? QString() : QStringLiteral(" via ") + shellLink));
                     });
    QObject::connect(&terminal, &TerminalEmulator::requestCarriedOut,
                     [&](quint64 request) { seen.append(QStringLiteral("done ") + QString::number(request)); });
    terminal.feedOutput("\x1b]7757;f00d\x07\x1b]7;file:///no/such/folder\x07"
                        "text\x1b]7757;f00d;4\x07"
                        "\x1b]7;file:///no/such/folder\x07\x1b]7;file://elsewhere/tmp\x07");
    EXPECT_EQ(seen, (QStringList{"folder /no/such/folder", "done 4", "folder /no/such/folder"}));
}

// The child's pid is known only once it runs its program, and output can be
// processed before that (the shell's first prompt, on a busy machine): the
// look at the child's folder that the output calls for is taken when it
// starts, not dropped; a shell waiting quietly at its prompt would otherwise
// never be followed.
TEST(TerminalEmulator, OutputBeforeTheChildRunsHasItsFolderLookedAtOnceItDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QDir(dir.path()).canonicalPath();
    TerminalEmulator terminal;
    QStringList folders;
    QObject::connect(&terminal, &TerminalEmulator::currentDirectoryReported,
                     [&](const QString &path, const QString &) { folders.append(path); });
    std::optional<testutil::HangingChdir> mount(std::in_place);
    ASSERT_TRUE(terminal.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line")},
                                      {QStringLiteral("PATH=/usr/bin:/bin")}, QStringLiteral("sh"), folder));
    ASSERT_TRUE(testutil::waitUntil([&] { return mount->waiting() == 1; }));
    terminal.feedOutput("% ");
    EXPECT_TRUE(terminal.isProcessStarting());
    mount.reset();
    ASSERT_TRUE(testutil::waitUntil([&] { return !folders.isEmpty(); }));
    EXPECT_EQ(folders, QStringList{folder});
    terminal.send("\n");
    EXPECT_TRUE(testutil::waitUntil([&] { return !terminal.isProcessRunning(); }));
}
