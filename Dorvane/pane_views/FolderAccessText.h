#pragma once

#include <QString>

// What the views say about a folder the user may not read. Access on this
// desktop follows the file permissions alone: nothing is granted by the
// application or by a settings panel, and the texts say so. The pane's
// permission panel and the settings window show the same steps.
namespace FolderAccessText {

inline QString panelTitle()
{
    return QStringLiteral("Permission Required");
}

inline QString panelMessage()
{
    return QStringLiteral("Your user account may not read this folder. Its file permissions decide who can "
                          "open it; Quillon cannot change that on its own.");
}

inline QString panelNote()
{
    return QStringLiteral("Choosing the folder again opens it once its permissions allow it; nothing is granted "
                          "or stored.");
}

// Three lines separated by line feeds.
inline QString steps()
{
    return QStringLiteral(
        "1. Check the folder’s owner and permissions in a terminal (ls -ld) or in its properties.\n"
        "2. Ask its owner or an administrator for read and execute permission, or give it yourself if you own "
        "the folder (chmod u+rx).\n"
        "3. Choose the folder again or reload the pane to apply the change.");
}

} // namespace FolderAccessText
