/*
 * Turns favourite folders into JSON and back. Each folder becomes an object whose "path" key holds
 * a string. encodeList writes a compact array in list order. decodeList parses that array and
 * passes each element through fromJson.
 */
#include "pane_model/FavoriteFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

QJsonObject FavoriteFolder::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("path"), path);
    return object;
}

std::optional<FavoriteFolder> FavoriteFolder::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonValue path = value.toObject().value(QLatin1String("path"));
    // A missing "path" reads as an undefined value and is rejected like any non-string.
    if (!path.isString())
        return std::nullopt;
    return FavoriteFolder{path.toString()};
}

QByteArray FavoriteFolder::encodeList(const QList<FavoriteFolder> &favorites)
{
    QJsonArray array;
    for (const FavoriteFolder &favorite : favorites)
        array.append(favorite.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<FavoriteFolder>> FavoriteFolder::decodeList(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Malformed JSON and a top-level object are both rejected.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    // An empty array decodes to an empty list, not to nothing.
    QList<FavoriteFolder> result;
    const QJsonArray array = document.array();
    for (const QJsonValue &element : array) {
        std::optional<FavoriteFolder> favorite = fromJson(element);
        if (!favorite)
            return std::nullopt;
        result.append(*favorite);
    }
    return result;
}
