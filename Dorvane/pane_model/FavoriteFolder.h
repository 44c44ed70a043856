#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One favourite folder; its path is also its identity. The favourites list is
// stored (user-defaults key "favoriteFolders.v1") as a JSON array of
//   {"path": "/home/ruz/Documents"}
// newest first.
struct FavoriteFolder {
    QString path;

    QJsonObject toJson() const;
    static std::optional<FavoriteFolder> fromJson(const QJsonValue &value);

    // Compact JSON bytes of the whole list, in order.
    static QByteArray encodeList(const QList<FavoriteFolder> &favorites);
    // Nothing when the bytes are not a JSON array or any one element is not
    // an object with a string "path" (unknown keys are ignored).
    static std::optional<QList<FavoriteFolder>> decodeList(const QByteArray &bytes);

    friend bool operator==(const FavoriteFolder &, const FavoriteFolder &) = default;
};

inline size_t qHash(const FavoriteFolder &folder, size_t seed = 0) noexcept
{
    return qHash(folder.path, seed);
}
