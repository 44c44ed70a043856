#pragma once

#include <QString>

// How texts name the desktop's own file manager (where the other platform
// names its Finder): the display name of the application that opens folders
// by default, as GIO knows it, or "the system file manager" when there is none
// (or when that application is Quillon itself). Looked up once per run.
namespace DesktopFileManager {

QString displayName();

} // namespace DesktopFileManager
