/*
 * Tests PrivacyAccessService's relaunch path and its folder-access dialog. canRelaunch is checked
 * against files whose mode, kind and path form vary. relaunch is run against a SingleInstance that
 * has just become primary. When the program cannot start, the lock and socket stay put; when it
 * starts, they are already gone by the time the new program looks for them. requestFolderAccess
 * hands back a non-modal dialog wrapping a directory chooser, which answers a callback once with
 * the folder or nothing, and only while the context object still lives.
 */
#include "app/PrivacyAccessService.h"

#include "platform/SingleInstance.h"
#include "support/TestFiles.h"
#include "support/TestUtil.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testfiles::FileMode;
using testfiles::writeFile;

TEST(PrivacyAccessService, RelaunchNeedsAnExecutableFileOfOurs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.path() + QStringLiteral("/run");
    const QString plain = dir.path() + QStringLiteral("/plain");
    ASSERT_TRUE(writeFile(script, "#!/bin/sh\n", FileMode::executable));
    ASSERT_TRUE(writeFile(plain, "#!/bin/sh\n", FileMode::plain));

    struct Case {
        QString executable;
        bool expected;
    };
    // Only the absolute path to an executable regular file passes: a same-content file without the
    // executable mode, the folder itself, a missing path, the bare name "run" (not resolved
    // against dir even though dir holds it) and an empty string all fail.
    const QList<Case> cases{
        {script, true},
        {plain, false},
        {dir.path(), false},
        {dir.path() + QStringLiteral("/missing"), false},
        {QStringLiteral("run"), false},
        {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PrivacyAccessService::canRelaunch(c.executable), c.expected) << c.executable.toStdString();

    // The running test binary is what a relaunch would start.
    EXPECT_EQ(QFileInfo(PrivacyAccessService::currentExecutable()).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    // With no argument canRelaunch checks currentExecutable, which the previous check pins to this
    // test binary, so it must pass.
    EXPECT_TRUE(PrivacyAccessService::canRelaunch());
}

TEST(PrivacyAccessService, RelaunchThatCannotStartKeepsThisInstanceRunningAndPrimary)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SingleInstance instance(dir.path(), QStringLiteral("quillon-test"));
    // Becoming primary first makes the later isPrimary and socket checks show what relaunch left
    // behind.
    ASSERT_TRUE(instance.tryBecomePrimary());
    int terminations = 0;
    const auto terminate = [&] { ++terminations; };

    // A path that fails canRelaunch is refused up front as NotPackagedApplication, and the
    // instance keeps its primary role.
    const auto notOurs = PrivacyAccessService::relaunch(&instance, dir.path() + QStringLiteral("/missing"), terminate);
    ASSERT_TRUE(notOurs.has_value());
    EXPECT_EQ(notOurs->code, PrivacyAccessService::RelaunchError::Code::NotPackagedApplication);
    EXPECT_EQ(notOurs->description, QStringLiteral("Relaunch is available from the packaged Quillon app."));
    EXPECT_TRUE(instance.isPrimary());

    // Executable by its mode, but no program the system can start.
    const QString junk = dir.path() + QStringLiteral("/junk");
    // The explicit length 15 covers the 1 + 14 characters of the literal, so no terminating NUL is
    // written.
    ASSERT_TRUE(writeFile(junk,
                          QByteArray("\x7f"
                                     "ELF not really",
                                     15),
                          FileMode::executable));
    // This file passes the executable-mode check, so the failure comes from the start itself:
    // LaunchFailed with some description, the instance still primary, its socket file still
    // present and terminate never called.
    const auto failed = PrivacyAccessService::relaunch(&instance, junk, terminate);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->code, PrivacyAccessService::RelaunchError::Code::LaunchFailed);
    EXPECT_FALSE(failed->description.isEmpty());
    EXPECT_TRUE(instance.isPrimary());
    EXPECT_TRUE(QFile::exists(instance.socketPath()));
    EXPECT_EQ(terminations, 0);
}

TEST(PrivacyAccessService, RelaunchFreesTheSingleInstanceBeforeTheNewProcessStarts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SingleInstance instance(dir.path(), QStringLiteral("quillon-test"));
    ASSERT_TRUE(instance.tryBecomePrimary());

    // The "new instance" notes whether it found the old one's socket.
    const QString marker = dir.path() + QStringLiteral("/marker");
    const QString program = dir.path() + QStringLiteral("/quillon");
    // The script records whether the old socket file exists and its argument count, writing to a
    // .tmp file and then renaming it, so waitUntil never sees a half-written marker.
    ASSERT_TRUE(writeFile(program,
                          QStringLiteral("#!/bin/sh\nif [ -e '%1' ]; then s=present; else s=absent; fi\n"
                                         "echo \"$s $#\" > '%2.tmp' && mv '%2.tmp' '%2'\n")
                              .arg(instance.socketPath(), marker)
                              .toUtf8(),
                          FileMode::executable));

    int terminations = 0;
    // Success is an empty optional, the terminate callback runs exactly once and this instance
    // gives up being primary.
    const auto error = PrivacyAccessService::relaunch(&instance, program, [&] { ++terminations; });
    EXPECT_FALSE(error.has_value()) << (error ? error->description.toStdString() : std::string());
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(instance.isPrimary());

    ASSERT_TRUE(testutil::waitUntil([&] { return QFile::exists(marker); }));
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // "absent 0" means the socket file was already removed when the new program ran, and it was
    // started with no arguments.
    EXPECT_EQ(file.readAll(), QByteArray("absent 0\n")); // no socket, no arguments

    // The lock is free for the new process too.
    SingleInstance next(dir.path(), QStringLiteral("quillon-test"));
    // A fresh SingleInstance on the same folder and name becoming primary shows the lock itself
    // was released, not just the socket.
    EXPECT_TRUE(next.tryBecomePrimary());
}

TEST(PrivacyAccessService, FolderChooserAnswersTheChosenFolderOrNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both sides go through cleanPath, so a differently spelled form of the same folder still
    // compares equal.
    const QString start = QDir::cleanPath(dir.path());

    std::vector<std::optional<QString>> answers;
    QObject context;
    QDialog *dialog = PrivacyAccessService::requestFolderAccess(start, &context, [&](std::optional<QString> folder) {
        answers.push_back(folder);
    });
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Allow Folder Access"));
    EXPECT_FALSE(dialog->isModal());
    auto *chooser = dialog->findChild<QFileDialog *>(QStringLiteral("folderChooser"));
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(chooser->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(chooser->testOption(QFileDialog::ReadOnly));
    EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), QStringLiteral("Allow Access"));
    EXPECT_EQ(QDir::cleanPath(chooser->directory().absolutePath()), start);

    // "Allow Access" with the folder the chooser shows.
    auto *buttons = chooser->findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);
    QPushButton *allow = nullptr;
    // The chooser is not native, so its own button box exists as a child widget; the accept-role
    // button is the one labelled "Allow Access".
    for (QAbstractButton *button : buttons->buttons()) {
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
            allow = qobject_cast<QPushButton *>(button);
    }
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(allow->text(), QStringLiteral("Allow Access"));
    QPointer<QDialog> watched(dialog);
    allow->click();
    // The wait needs both the single answer and the dialog's destruction, so the dialog deletes
    // itself after answering.
    ASSERT_TRUE(testutil::waitUntil([&] { return answers.size() == 1 && !watched; }));
    // Accepting with nothing picked answers the folder the chooser was opened on.
    EXPECT_EQ(answers.at(0), std::optional<QString>(start));

    // Cancelled.
    dialog = PrivacyAccessService::requestFolderAccess(start, &context, [&](std::optional<QString> folder) {
        answers.push_back(folder);
    });
    // Rejecting answers an empty optional.
    dialog->reject();
    ASSERT_TRUE(testutil::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_FALSE(answers.at(1).has_value());

    // The asker went away meanwhile: no answer to it.
    auto gone = std::make_unique<QObject>();
    dialog = PrivacyAccessService::requestFolderAccess(start, gone.get(), [&](std::optional<QString> folder) {
        answers.push_back(folder);
    });
    gone.reset();
    dialog->reject();
    // Any queued delivery is flushed here; with the context destroyed before the reject, the
    // callback never runs and the count stays at two.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.size(), 2u);
}
