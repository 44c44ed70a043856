#pragma once

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The icons of files and folders, from the entry's name and whether it is a
// folder alone: never a look at the file (no stat, no content sniffing), so a
// painted row costs a check of the name against the few whole-name patterns
// and a few hash look-ups.
//
// The MIME type comes from the name's glob patterns (QMimeDatabase,
// MatchExtension), cached by the name's complete suffix ("a.tar.gz" -> ".tar.gz")
// when that alone decides it (FileKindResolver::typeFollowsSuffix), else by the
// whole name ("CMakeLists.txt", ".bashrc", "Makefile"); its theme icon (or
// the generic one, or the style's file icon) once per type, and its pixmaps
// once per type, size and pixel ratio. When the desktop sets no icon theme
// (a bare X session, the offscreen platform) Adwaita is used, with hicolor
// behind it.
//
// GUI thread only; one shared instance.
class FileIconProvider
{
public:
    static FileIconProvider &shared();

    FileIconProvider();

    QIcon icon(const QString &name, bool isDirectory);
    // The icon drawn at `logicalEdge` device-independent pixels for `dpr`.
    QPixmap pixmap(const QString &name, bool isDirectory, int logicalEdge, qreal dpr);

    // The MIME type name the icon comes from ("inode/directory" for folders).
    QString mimeTypeName(const QString &name, bool isDirectory);

    // Sets Adwaita (with hicolor behind it) when no icon theme is set.
    static void ensureIconTheme();

private:
    struct TypeIcon {
        QString mimeName;
        QIcon icon;
    };
    const TypeIcon &typeIcon(const QString &name, bool isDirectory);
    const TypeIcon &iconForMime(const QString &mimeName, const QString &iconName, const QString &genericIconName);

    QHash<QString, QString> m_mimeBySuffix;
    QHash<QString, QString> m_mimeByName;
    QHash<QString, TypeIcon> m_icons; // by MIME name
    QHash<QString, QPixmap> m_pixmaps;
};
