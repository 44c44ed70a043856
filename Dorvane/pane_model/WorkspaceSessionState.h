#pragma once

#include "pane_model/PaneSessionState.h"
#include "pane_model/PaneSide.h"

#include <QByteArray>

#include <optional>

// The stored session of the window (user-defaults key "workspaceSession.v1"):
//   {"activeSide":"left","leftPane":{...},"rightPane":{...}}
// with each pane in the form of PaneSessionState.
struct WorkspaceSessionState {
    PaneSessionState leftPane;
    PaneSessionState rightPane;
    PaneSide activeSide = PaneSide::left;

    QJsonObject toJson() const;
    static std::optional<WorkspaceSessionState> fromJson(const QJsonValue &value);

    // Compact JSON bytes, as stored.
    QByteArray encode() const;
    // Nothing when the bytes are not JSON, a key is missing, a value has the
    // wrong type or "activeSide" is neither "left" nor "right".
    static std::optional<WorkspaceSessionState> decode(const QByteArray &bytes);

    friend bool operator==(const WorkspaceSessionState &, const WorkspaceSessionState &) = default;
};
