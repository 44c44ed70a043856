#include "platform/Updater.h"

#include <QCoreApplication>
#include <QMessageBox>

#ifndef QUILLON_VERSION
#define QUILLON_VERSION ""
#endif

PackageManagerUpdater::~PackageManagerUpdater()
{
    delete m_box.data();
}

void PackageManagerUpdater::start()
{
}

void PackageManagerUpdater::checkForUpdatesInBackground()
{
    // Updates come with the system's packages: nothing to look for.
}

QString PackageManagerUpdater::title()
{
    return QStringLiteral("Check for Updates");
}

QString PackageManagerUpdater::message()
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(QUILLON_VERSION);
    const QString installed = version.isEmpty()
        ? QStringLiteral("Quillon is installed.")
        : QStringLiteral("Quillon %1 is installed.").arg(version);
    return installed + QStringLiteral(" Updates are delivered by your system's package manager.");
}

void PackageManagerUpdater::checkForUpdates(QObject *sender)
{
    Q_UNUSED(sender);
    // One answer at a time: asking again brings the open one forward.
    if (!m_box) {
        m_box = new QMessageBox(QMessageBox::Information, title(), message(), QMessageBox::Ok);
        m_box->setTextFormat(Qt::PlainText);
        m_box->setAttribute(Qt::WA_DeleteOnClose);
        m_box->setModal(false);
    }
    m_box->show();
    m_box->raise();
    m_box->activateWindow();
}

// Compiled here rather than in the shared moc unit, so linking this file
// pulls in no other class's meta-object code.
#include "moc_Updater.cpp"
