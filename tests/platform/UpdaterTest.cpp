/*
 * Checks the updater used when the system's package manager delivers updates. With the application
 * version set on QCoreApplication, the message names that version, and each check the user asks
 * for is answered with that message and the deliveredElsewhere outcome. Neither start() nor a
 * background check answers anything, and no update is ever shown. Each test puts back the
 * application version it found.
 */
#include "platform/Updater.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

TEST(PackageManagerUpdater, CheckingNowSaysWhereUpdatesComeFromAndNothingElseHappens)
{
    const QString savedVersion = QCoreApplication::applicationVersion();
    // A fixed version makes the expected message exact. It is restored at the end so that later
    // tests see the program's own version.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    EXPECT_EQ(PackageManagerUpdater::message(),
              QStringLiteral("Quillon 1.2.3 is installed. Updates are delivered by your system's package manager."));

    PackageManagerUpdater updater;
    int shown = 0;
    std::vector<std::pair<Updater::Outcome, QString>> answers;
    QObject::connect(&updater, &Updater::willShowUpdate, &updater, [&] { ++shown; });
    QObject::connect(&updater, &Updater::answered, &updater,
                     [&](Updater::Outcome outcome, const QString &text) { answers.emplace_back(outcome, text); });
    updater.start();
    updater.checkForUpdatesInBackground();
    // Only a check the user asks for is answered: start() and a background check emit nothing.
    EXPECT_TRUE(answers.empty());

    // Every check the user asks for is answered, the same way each time; the
    // updater itself shows nothing.
    for (int check = 1; check <= 2; ++check) {
        updater.checkForUpdates(nullptr);
        ASSERT_EQ(answers.size(), size_t(check));
        EXPECT_EQ(answers.back().first, Updater::Outcome::deliveredElsewhere);
        EXPECT_EQ(answers.back().second, PackageManagerUpdater::message());
    }
    EXPECT_EQ(shown, 0);

    QCoreApplication::setApplicationVersion(savedVersion);
}

TEST(PackageManagerUpdater, WithoutAnApplicationVersionTheBuildsOwnVersionIsNamed)
{
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    const QString message = PackageManagerUpdater::message();
    // The version is restored before the expectation runs, so a failing check cannot leave it
    // empty for later tests.
    QCoreApplication::setApplicationVersion(savedVersion);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Quillon \\d+\\.\\d+\\.\\d+ is installed\\. ")).match(message).hasMatch())
        << message.toStdString();
}
