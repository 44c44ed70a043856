/*
 * Maps an entry's name, and whether it is a folder, to a MIME type, an icon and sized pixmaps,
 * using the name alone. typeIcon is the centre: it turns the name into a MIME name through one of
 * two name caches, and iconForMime resolves that MIME name to a TypeIcon once and keeps it in
 * m_icons. icon, pixmap and mimeTypeName all go through typeIcon, and pixmap adds a third cache
 * keyed by MIME name, edge and pixel ratio. The one shared instance sets the icon theme when it is
 * built, before any lookup.
 */
#include "pane_views/FileIconProvider.h"

#include "pane_model/FileKindResolver.h"
#include "platform/TextBlocks.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStyle>

namespace {

const QString directoryMime = QStringLiteral("inode/directory");

} // namespace

FileIconProvider &FileIconProvider::shared()
{
    // A function-local static is built on the first call, so the theme is set before the first
    // icon is resolved.
    static FileIconProvider provider;
    return provider;
}

FileIconProvider::FileIconProvider()
{
    ensureIconTheme();
}

void FileIconProvider::ensureIconTheme()
{
    // An empty theme name and the base hicolor theme are both treated as having no theme.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        if (QIcon::fallbackThemeName().isEmpty())
            QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    }
}

QString FileIconProvider::mimeTypeName(const QString &name, bool isDirectory)
{
    return typeIcon(name, isDirectory).mimeName;
}

const FileIconProvider::TypeIcon &FileIconProvider::iconForMime(const QString &mimeName, const QString &iconName,
                                                                const QString &genericIconName)
{
    // Each MIME name is resolved once. Later calls return the stored entry, and the returned
    // reference points into m_icons.
    auto it = m_icons.find(mimeName);
    if (it != m_icons.end())
        return *it;
    QStyle *style = QApplication::style();
    const bool folder = mimeName == directoryMime;
    // The style's standard file or folder icon is the last resort. It stays null when there is no
    // application style.
    QIcon fallback;
    if (style)
        fallback = style->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    QIcon icon = QIcon::fromTheme(iconName);
    if (icon.isNull() && !genericIconName.isEmpty())
        icon = QIcon::fromTheme(genericIconName);
    // Folders skip the generic text icon, so a folder with no themed icon falls to the style's
    // folder icon.
    if (icon.isNull() && !folder)
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    if (icon.isNull())
        icon = fallback;
    return *m_icons.insert(mimeName, TypeIcon{mimeName, icon});
}

const FileIconProvider::TypeIcon &FileIconProvider::typeIcon(const QString &name, bool isDirectory)
{
    if (isDirectory)
        return iconForMime(directoryMime, QStringLiteral("folder"), QString());

    // Most names get their type from their complete suffix, and share it; a
    // name that a whole-name or other wildcard pattern may match
    // ("CMakeLists.txt", "meson.build", "Makefile.am") is kept whole (a
    // bounded cache), or the first such name seen would type the suffix.
    const bool bySuffix = FileKindResolver::typeFollowsSuffix(name);
    // For example, "a.tar.gz" is keyed ".tar.gz" in the suffix cache, and "CMakeLists.txt" is
    // keyed by its whole name in the name cache.
    QHash<QString, QString> &cache = bySuffix ? m_mimeBySuffix : m_mimeByName;
    const QString key = bySuffix ? name.mid(name.indexOf(QLatin1Char('.'))) : name;
    auto it = cache.constFind(key);
    if (it == cache.cend()) {
        static const QMimeDatabase database;
        // Only the name's glob patterns are matched (MatchExtension), so the file is never opened
        // or stat'ed.
        const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        // Each cache holds at most about 8192 keys: past that it is emptied and refills from the
        // names painted next.
        if (cache.size() > 8192)
            cache.clear();
        it = cache.insert(TextBlocks::compactCopy(key), type.name());
        // Resolves the type's icon right away, so the lookup below usually finds it.
        iconForMime(type.name(), type.iconName(), type.genericIconName());
    }
    const auto icon = m_icons.constFind(*it);
    if (icon != m_icons.cend())
        return *icon;
    // If the MIME name has no icon yet, the type is looked up by its name to get its icon names.
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(*it);
    return iconForMime(*it, type.iconName(), type.genericIconName());
}

QIcon FileIconProvider::icon(const QString &name, bool isDirectory)
{
    return typeIcon(name, isDirectory).icon;
}

QPixmap FileIconProvider::pixmap(const QString &name, bool isDirectory, int logicalEdge, qreal dpr)
{
    const TypeIcon &type = typeIcon(name, isDirectory);
    // For example, text/plain at 16 points and ratio 2 is keyed "text/plain|16@2". Every name of
    // one type shares a pixmap per size and ratio.
    const QString key
        = type.mimeName + QLatin1Char('|') + QString::number(logicalEdge) + QLatin1Char('@') + QString::number(dpr);
    auto it = m_pixmaps.constFind(key);
    if (it != m_pixmaps.cend())
        return *it;
    QPixmap pixmap = type.icon.pixmap(QSize(logicalEdge, logicalEdge), dpr);
    // The pixmap cache is emptied once it passes 4096 entries.
    if (m_pixmaps.size() > 4096)
        m_pixmaps.clear();
    return *m_pixmaps.insert(key, pixmap);
}
