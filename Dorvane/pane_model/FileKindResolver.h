#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

// The kind text of a file from its name alone (never its content): the comment
// of the MIME type that its name gives (QMimeDatabase, MatchExtension), else
// the extension in capitals followed by " file", else "Document". The default
// type (application/octet-stream) counts as no type.
//
// Asking QMimeDatabase costs a lock and, for names that reach its wildcard
// patterns, several regular expressions per call, far too much for 100,000
// names. The resolver reads the glob patterns of the shared MIME database once
// and splits them in two: the plain "*.ext" patterns, whose outcome depends
// only on the text from a name's first dot on (its complete suffix), and the
// few others (literal names like "Makefile", "README*", "*~", "*.[1-9]").
// A name with a base before its first dot that none of the others can match
// gets its kind from a cache keyed by its complete suffix (exact case, since
// some patterns are case-sensitive); a
// name without a dot that none can match is "Document" at once; any other name
// is asked of QMimeDatabase itself (and cached by name). When the glob files
// cannot be read, every name is asked of QMimeDatabase.
//
// One resolver per thread (its caches are not locked); the pattern tables are
// shared and read-only.
class FileKindResolver
{
public:
    FileKindResolver();

    QString kind(const QString &name);

    // The kind through QMimeDatabase alone, without any cache (the reference
    // the cached path must agree with).
    static QString uncachedKind(const QString &name);

    // Whether the MIME type of `name` follows from its complete suffix alone:
    // it has a base before its first dot and no pattern other than a plain
    // "*.ext" can match it ("CMakeLists.txt" and "Makefile.am" are matched
    // whole). Names for which this holds may share one cached answer per
    // suffix; any other name must be asked about whole. False when the glob
    // files cannot be read.
    static bool typeFollowsSuffix(const QString &name);

private:
    QString lookupAndRemember(QHash<QString, QString> &cache, const QString &key, const QString &name);

    QHash<QString, QString> m_bySuffix;
    QHash<QString, QString> m_byName;
};
