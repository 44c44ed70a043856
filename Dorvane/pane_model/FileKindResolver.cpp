#include "pane_model/FileKindResolver.h"

#include "platform/PathNames.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

namespace {

char16_t folded(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u;
    return char16_t(QChar::toCaseFolded(u));
}

// Whether the character class that begins at pattern[at] (a "[") admits `c`;
// `end` gets the position after its "]". False with `end` = -1 when the
// class is not closed (the "[" then stands for itself).
bool classAdmits(QStringView pattern, qsizetype at, char16_t c, qsizetype &end)
{
    qsizetype i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == QLatin1Char('!') || pattern[i] == QLatin1Char('^'));
    if (negated)
        ++i;
    bool admitted = false;
    for (bool first = true; i < pattern.size(); first = false) {
        if (pattern[i] == QLatin1Char(']') && !first) {
            end = i + 1;
            return admitted != negated;
        }
        const char16_t low = folded(pattern[i]);
        if (i + 2 < pattern.size() && pattern[i + 1] == QLatin1Char('-') && pattern[i + 2] != QLatin1Char(']')) {
            const char16_t high = folded(pattern[i + 2]);
            admitted = admitted || (c >= low && c <= high);
            i += 3;
        } else {
            admitted = admitted || c == low;
            ++i;
        }
    }
    end = -1;
    return false;
}

// A shell glob ("*", "?", "[...]") matched against the whole of `text`,
// ignoring case; a "*" backtracks to the last one only, which suffices for
// globs (a later "*" can always take what an earlier one would have).
bool globMatches(QStringView pattern, QStringView text)
{
    qsizetype p = 0, t = 0, afterStar = -1, starText = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const QChar pc = pattern[p];
            if (pc == QLatin1Char('*')) {
                afterStar = ++p;
                starText = t;
                continue;
            }
            const char16_t c = folded(text[t]);
            qsizetype next = p + 1;
            bool matched;
            if (pc == QLatin1Char('?'))
                matched = true;
            else if (pc == QLatin1Char('[') && (matched = classAdmits(pattern, p, c, next), next >= 0))
                ;
            else
                matched = (next = p + 1, folded(pc) == c);
            if (matched) {
                p = next;
                ++t;
                continue;
            }
        }
        if (afterStar < 0)
            return false;
        p = afterStar;
        t = ++starText;
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// `text` folded character by character, as the tests below compare.
QString foldedText(const QString &text)
{
    QString result = text;
    for (QChar &c : result)
        c = QChar(folded(c));
    return result;
}

// The glob patterns that are not plain "*.ext" patterns, as cheap tests that
// may answer "could match" for a name that in fact does not (it is then looked
// up exactly), but never the other way round. No test allocates: this runs
// for every name of a listing.
struct SpecialPatterns {
    bool usable = false;        // false: the glob files could not be read
    QSet<QString> literals;     // case-folded
    QStringList prefixes;       // "readme*" -> "readme"
    QStringList suffixes;       // "*~" -> "~"
    quint64 literalLengths = 0; // bit n: some literal has n characters (n < 64)
    QStringList others;         // every other glob, matched ignoring case

    bool mightMatch(const QString &name) const
    {
        const bool lengthFits = name.size() >= 64 || (literalLengths >> name.size()) & 1;
        if (lengthFits && isLiteral(name))
            return true;
        for (const QString &prefix : prefixes) {
            if (name.startsWith(prefix, Qt::CaseInsensitive))
                return true;
        }
        for (const QString &suffix : suffixes) {
            if (name.endsWith(suffix, Qt::CaseInsensitive))
                return true;
        }
        for (const QString &glob : others) {
            if (globMatches(glob, name))
                return true;
        }
        return false;
    }

    bool isLiteral(const QString &name) const
    {
        if (name.size() >= 64)
            return literals.contains(foldedText(name));
        char16_t buffer[64];
        for (qsizetype i = 0; i < name.size(); ++i)
            buffer[i] = folded(name[i]);
        return literals.contains(QString::fromRawData(reinterpret_cast<const QChar *>(buffer), name.size()));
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
    const QStringList mimeDirs = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                           QStandardPaths::LocateDirectory);
    if (mimeDirs.isEmpty())
        return patterns;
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
            const QString lower = foldedText(pattern);
            if (!hasWildcard(pattern)) {
                patterns->literals.insert(lower);
                patterns->literalLengths |= lower.size() < 64 ? quint64(1) << lower.size() : 0;
            } else if (lower.endsWith(QLatin1Char('*')) && !hasWildcard(QStringView(lower).chopped(1))) {
                patterns->prefixes.append(lower.chopped(1));
            } else if (lower.startsWith(QLatin1Char('*')) && !hasWildcard(QStringView(lower).mid(1))) {
                patterns->suffixes.append(lower.mid(1));
            } else if (!patterns->others.contains(lower)) {
                patterns->others.append(lower);
            }
        }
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
