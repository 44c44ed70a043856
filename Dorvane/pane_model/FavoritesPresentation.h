#pragma once

#include <QString>

// The sheet item that presents the favourites browser; never stored.
enum class FavoritesPresentation { browser };

inline QString favoritesPresentationRawValue(FavoritesPresentation)
{
    return QStringLiteral("browser");
}
