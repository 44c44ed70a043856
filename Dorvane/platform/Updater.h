#pragma once

#include <QObject>
#include <QMessageBox>
#include <QPointer>
#include <QString>


// The software-update layer the application delegate drives: started once
// launching has finished, asked for a check in the background, asked to check
// now from "Check for Updates…", and telling when it is about to show an
// update (and whether it shows it itself).
class Updater : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts the updater (its own schedule, if it keeps one).
    virtual void start() = 0;
    // A quiet check: only an available update is ever shown.
    virtual void checkForUpdatesInBackground() = 0;
    // The user asked: always answers, also when there is nothing new.
    virtual void checkForUpdates(QObject *sender) = 0;

Q_SIGNALS:
    // About to show an update; handlesShowing is true when the updater shows
    // it itself (the application then comes to the front).
    void willShowUpdate(bool handlesShowing);
};

// The updater of a Quillon that comes from the system's package manager: it
// never looks anything up, downloads or runs anything, and "Check for
// Updates…" says where updates come from.
class PackageManagerUpdater : public Updater
{
    Q_OBJECT
public:
    using Updater::Updater;
    ~PackageManagerUpdater() override;

    void start() override;
    void checkForUpdatesInBackground() override;
    void checkForUpdates(QObject *sender) override;

    // The text of the answer, e.g. "Quillon 0.1.0 is installed. Updates are
    // delivered by your system's package manager."
    static QString message();
    static QString title();

    // The answer's window while it is open (tests).
    QMessageBox *messageBox() const { return m_box; }

private:
    QPointer<QMessageBox> m_box;
};
