#pragma once

#include "app/NamingPromptKind.h"

#include <QString>
#include <QUuid>

// A request for a name, shown by the naming sheet and answered through
// AppState::submitName(). Each request has a fresh id.
struct NamingPrompt {
    QUuid id;
    NamingPromptKind kind;
    QString title;
    QString message;      // plain text
    QString initialValue; // the text the name field starts with

    friend bool operator==(const NamingPrompt &, const NamingPrompt &) = default;
};
