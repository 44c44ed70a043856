#pragma once

#include <QString>
#include <QUuid>

// A message for the user, shown by the main window as an alert with its
// title, its message and one "OK" button. Each notice has a fresh id, so the
// same texts raised twice are two notices.
struct AppNotice {
    QUuid id;
    QString title;   // plain text
    QString message; // plain text

    static AppNotice make(const QString &title, const QString &message)
    {
        return {QUuid::createUuid(), title, message};
    }

    friend bool operator==(const AppNotice &, const AppNotice &) = default;
};
