#include "pane_model/FileKindResolver.h"

#include "platform/PathNames.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

namespace {

// The glob patterns that are not plain "*.ext" patterns, as cheap tests that
// may answer "could match" for a name that in fact does not (it is then looked
// up exactly), but never the other way round.
struct SpecialPatterns {
    bool usable = false;           // false: the glob files could not be read
    QSet<QString> literals;        // lower case
    QStringList prefixes;          // "readme*" -> "readme", lower case
    QStringList suffixes;          // "*~" -> "~", lower case
    quint64 literalLengths = 0;    // bit n: some literal has n characters (n < 64)
    QRegularExpression others;     // everything else, case-insensitive
    bool hasOthers = false;

    bool mightMatch(const QString &name) const
    {
        const bool lengthFits = name.size() >= 64 || (literalLengths >> name.size()) & 1;
        if (lengthFits && literals.contains(name.toLower()))
            return true;
        for (const QString &prefix : prefixes) {
            if (name.startsWith(prefix, Qt::CaseInsensitive))
                return true;
        }
        for (const QString &suffix : suffixes) {
            if (name.endsWith(suffix, Qt::CaseInsensitive))
                return true;
        }
        return hasOthers && others.match(name).hasMatch();
    }
};

bool hasWildcard(QStringView text)
{
    for (QChar c : text) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('['))
            return true;
    }
    return false;
}

std::unique_ptr<SpecialPatterns> readSpecialPatterns()
{
    auto patterns = std::make_unique<SpecialPatterns>();
    // QMimeDatabase reads the same directories (mime/ under the generic data
    // locations); every file it may use must be understood here.
    const QStringList mimeDirs = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                          QStringLiteral("mime"),
                                                          QStandardPaths::LocateDirectory);
    if (mimeDirs.isEmpty())
        return patterns;
    QStringList regexParts;
    for (const QString &dir : mimeDirs) {
        const bool hasCache = QFile::exists(dir + QStringLiteral("/mime.cache"));
        QFile file(dir + QStringLiteral("/globs2"));
        if (!file.open(QIODevice::ReadOnly)) {
            if (hasCache)
                return patterns; // a database we cannot read the patterns of
            continue;
        }
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            // weight:type:pattern[:flags]
            const QStringList fields = line.split(QLatin1Char(':'));
            if (fields.size() < 3)
                continue;
            const QString pattern = fields.at(2);
            if (pattern.startsWith(QLatin1String("*.")) && !hasWildcard(QStringView(pattern).mid(2)))
                continue; // decided by the complete suffix
            const QString lower = pattern.toLower();
            if (!hasWildcard(pattern)) {
                patterns->literals.insert(lower);
                patterns->literalLengths |= lower.size() < 64 ? quint64(1) << lower.size() : 0;
            } else if (lower.endsWith(QLatin1Char('*')) && !hasWildcard(QStringView(lower).chopped(1))) {
                patterns->prefixes.append(lower.chopped(1));
            } else if (lower.startsWith(QLatin1Char('*')) && !hasWildcard(QStringView(lower).mid(1))) {
                patterns->suffixes.append(lower.mid(1));
            } else {
                regexParts.append(QRegularExpression::wildcardToRegularExpression(
                    pattern, QRegularExpression::UnanchoredWildcardConversion));
            }
        }
    }
    if (!regexParts.isEmpty()) {
        patterns->others = QRegularExpression(
            QStringLiteral("\\A(?:%1)\\z").arg(regexParts.join(QLatin1Char('|'))),
            QRegularExpression::CaseInsensitiveOption);
        patterns->others.optimize();
        patterns->hasOthers = patterns->others.isValid();
    }
    patterns->usable = true;
    return patterns;
}

const SpecialPatterns &specialPatterns()
{
    static const std::unique_ptr<SpecialPatterns> patterns = readSpecialPatterns();
    return *patterns;
}

QString fallbackKind(const QString &name)
{
    const QString ext = PathNames::extension(name);
    if (!ext.isEmpty())
        return ext.toUpper() + QStringLiteral(" file");
    return QStringLiteral("Document");
}

QString mimeComment(const QMimeType &type)
{
    // Comments are read from the database's XML files; keep each once.
    static QMutex mutex;
    static QHash<QString, QString> comments;
    QMutexLocker locker(&mutex);
    auto it = comments.find(type.name());
    if (it == comments.end())
        it = comments.insert(type.name(), type.comment());
    return *it;
}

} // namespace

FileKindResolver::FileKindResolver() = default;

QString FileKindResolver::uncachedKind(const QString &name)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault()) {
        const QString comment = mimeComment(type);
        if (!comment.isEmpty())
            return comment;
    }
    return fallbackKind(name);
}

bool FileKindResolver::typeFollowsSuffix(const QString &name)
{
    const SpecialPatterns &patterns = specialPatterns();
    return patterns.usable && name.indexOf(QLatin1Char('.')) > 0 && !patterns.mightMatch(name);
}

QString FileKindResolver::lookupAndRemember(QHash<QString, QString> &cache, const QString &key, const QString &name)
{
    // `key` may borrow its characters (fromRawData): store a deep copy.
    QString kind = uncachedKind(name);
    cache.insert(QString(key.constData(), key.size()), kind);
    return kind;
}

QString FileKindResolver::kind(const QString &name)
{
    const SpecialPatterns &patterns = specialPatterns();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    // A name that begins with its dot has no base name, so the extension rule
    // can answer differently than for a name with the same text from the dot
    // on (".zzqqrc" is a "Document", "b.zzqqrc" a "ZZQQRC file"): such names
    // are cached by the whole name.
    if (!patterns.usable || dot == 0 || patterns.mightMatch(name)) {
        const auto it = m_byName.constFind(name);
        if (it != m_byName.constEnd())
            return *it;
        if (m_byName.size() > 4096)
            m_byName.clear();
        return lookupAndRemember(m_byName, name, name);
    }
    if (dot < 0)
        return QStringLiteral("Document"); // no "*.ext" pattern can match
    // Borrow the suffix's characters for the lookup; copy only when stored.
    const QString suffix = QString::fromRawData(name.constData() + dot, name.size() - dot);
    const auto it = m_bySuffix.constFind(suffix);
    if (it != m_bySuffix.constEnd())
        return *it;
    if (m_bySuffix.size() > 16384)
        m_bySuffix.clear();
    return lookupAndRemember(m_bySuffix, suffix, name);
}
