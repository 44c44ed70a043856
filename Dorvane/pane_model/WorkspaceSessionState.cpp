/*
 * Converts the window's session between stored compact JSON bytes and the struct. encode goes
 * through toJson, and decode parses the bytes and hands the object to fromJson. fromJson accepts a
 * session only when both panes and the active side all parse.
 */
#include "pane_model/WorkspaceSessionState.h"

#include <QJsonDocument>

QJsonObject WorkspaceSessionState::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("leftPane"), leftPane.toJson());
    object.insert(QStringLiteral("rightPane"), rightPane.toJson());
    object.insert(QStringLiteral("activeSide"), paneSideRawValue(activeSide));
    return object;
}

std::optional<WorkspaceSessionState> WorkspaceSessionState::fromJson(const QJsonValue &value)
{
    // A non-object, such as the undefined value of a missing key, yields nothing.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<PaneSessionState> left = PaneSessionState::fromJson(object.value(QLatin1String("leftPane")));
    const std::optional<PaneSessionState> right = PaneSessionState::fromJson(object.value(QLatin1String("rightPane")));
    const QJsonValue sideValue = object.value(QLatin1String("activeSide"));
    // A missing or non-string "activeSide" becomes nullopt without reaching paneSideFromRawValue.
    const std::optional<PaneSide> side
        = sideValue.isString() ? paneSideFromRawValue(sideValue.toString()) : std::nullopt;
    // One bad part rejects the whole session; no pane falls back to a default.
    if (!left || !right || !side)
        return std::nullopt;
    return WorkspaceSessionState{*left, *right, *side};
}

QByteArray WorkspaceSessionState::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<WorkspaceSessionState> WorkspaceSessionState::decode(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON whose top level is an array or a scalar is rejected here, before fromJson.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}
