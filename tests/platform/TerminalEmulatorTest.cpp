#include "platform/terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <QStringList>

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
