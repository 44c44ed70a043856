#include "platform/Updater.h"

#include <QCoreApplication>

#ifndef QUILLON_VERSION
#define QUILLON_VERSION ""
#endif

void PackageManagerUpdater::start() {}

void PackageManagerUpdater::checkForUpdatesInBackground()
{
    // Updates come with the system's packages: nothing to look for.
}

QString PackageManagerUpdater::message()
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(QUILLON_VERSION);
    const QString installed = version.isEmpty() ? QStringLiteral("Quillon is installed.")
                                                : QStringLiteral("Quillon %1 is installed.").arg(version);
    return installed + QStringLiteral(" Updates are delivered by your system's package manager.");
}

void PackageManagerUpdater::checkForUpdates(QObject *sender)
{
    Q_UNUSED(sender);
    Q_EMIT answered(Outcome::deliveredElsewhere, message());
}

// Compiled here rather than in the shared moc unit, so linking this file
// pulls in no other class's meta-object code.
#include "moc_Updater.cpp"
