#pragma once

// The sheet item that presents the favourites browser; never stored.
enum class FavoritesPresentation { browser };
