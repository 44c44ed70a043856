#include "platform/Updater.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(PackageManagerUpdater, CheckingNowSaysWhereUpdatesComeFromAndNothingElseHappens)
{
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    EXPECT_EQ(PackageManagerUpdater::message(),
              QStringLiteral("Quillon 1.2.3 is installed. Updates are delivered by your system's package manager."));

    PackageManagerUpdater updater;
    int shown = 0;
    QObject::connect(&updater, &Updater::willShowUpdate, &updater, [&] { ++shown; });
    updater.start();
    updater.checkForUpdatesInBackground();
    EXPECT_EQ(updater.messageBox(), nullptr);

    updater.checkForUpdates(nullptr);
    QMessageBox *box = updater.messageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), PackageManagerUpdater::message());

    // Asking again brings the same answer forward instead of stacking another.
    updater.checkForUpdates(nullptr);
    EXPECT_EQ(updater.messageBox(), box);
    EXPECT_EQ(shown, 0);

    QCoreApplication::setApplicationVersion(savedVersion);
}

TEST(PackageManagerUpdater, WithoutAnApplicationVersionTheBuildsOwnVersionIsNamed)
{
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    const QString message = PackageManagerUpdater::message();
    QCoreApplication::setApplicationVersion(savedVersion);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Quillon \\d+\\.\\d+\\.\\d+ is installed\\. ")).match(message).hasMatch())
        << message.toStdString();
}
