#pragma once

#include <QObject>
#include <QString>

// The software-update layer the application delegate drives: started once
// launching has finished, asked for a check in the background, asked to check
// now from "Check for Updates…", and telling when it is about to show an
// update (and whether it shows it itself). It opens no window: what a check
// the user asked for came to is reported by answered(), and the layer that
// owns the windows shows it.
class Updater : public QObject
{
    Q_OBJECT
public:
    // What a check the user asked for came to.
    enum class Outcome {
        // Nothing to install from here: the text says where updates come from.
        deliveredElsewhere,
        // The check could not be made: the text says why.
        failed,
    };
    Q_ENUM(Outcome)

    using QObject::QObject;

    // Starts the updater (its own schedule, if it keeps one).
    virtual void start() = 0;
    // A quiet check: only an available update is ever shown.
    virtual void checkForUpdatesInBackground() = 0;
    // The user asked: always answers (answered()), also when there is nothing
    // new.
    virtual void checkForUpdates(QObject *sender) = 0;

Q_SIGNALS:
    // About to show an update; handlesShowing is true when the updater shows
    // it itself (the application then comes to the front).
    void willShowUpdate(bool handlesShowing);
    // The answer to checkForUpdates(): its outcome and the sentence for the
    // user, plain text. Once per check; it may come before checkForUpdates()
    // returns.
    void answered(Updater::Outcome outcome, const QString &text);
};

// The updater of a Quillon that comes from the system's package manager: it
// never looks anything up, downloads or runs anything, and "Check for
// Updates…" says where updates come from.
class PackageManagerUpdater : public Updater
{
    Q_OBJECT
public:
    using Updater::Updater;

    void start() override;
    void checkForUpdatesInBackground() override;
    // Answers at once with message(), deliveredElsewhere.
    void checkForUpdates(QObject *sender) override;

    // The text of the answer, e.g. "Quillon 0.1.0 is installed. Updates are
    // delivered by your system's package manager."
    static QString message();
};
