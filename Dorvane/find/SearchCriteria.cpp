/*
 * Compiles the tests of one search once, in the constructor, and then runs them per entry through
 * nameMatches and isExcluded. The name query becomes either a compiled pattern or a folded string.
 * The content pattern gets a line-break prefix. Each comma-separated exclusion piece becomes an
 * anchored pattern. Only the first pattern that fails to compile is kept as the error: the name
 * query is checked before the content query.
 */
#include "find/SearchCriteria.h"

#include "find/TextFolding.h"

namespace {

// Makes "." stop at and "$" honour every line break (LF, CR, CRLF and the
// Unicode ones), not only LF, so a file with CR or CRLF line ends reads the same.
const QString anyNewline = QStringLiteral("(*ANY)");

QRegularExpression::PatternOptions patternOptions(bool caseSensitive)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return options;
}

// The shift removes the length of a prefix added before the user's text, so the reported position
// counts from the user's own text. For example, with the 6-character "(*ANY)" prefix, offset 9 is
// reported as position 3. An error inside the prefix is clamped to 0.
QString patternError(const QString &pattern, const QRegularExpression &expression, qsizetype offsetShift)
{
    const qsizetype offset = std::max<qsizetype>(0, expression.patternErrorOffset() - offsetShift);
    return QStringLiteral("The regular expression “%1” is not valid: %2 at position %3.")
        .arg(pattern, expression.errorString())
        .arg(offset);
}

} // namespace

SearchCriteria::SearchCriteria(const SearchOptions &options) : m_options(options)
{
    if (options.useRegularExpression && !options.nameQuery.isEmpty()) {
        m_namePattern = QRegularExpression(options.nameQuery, patternOptions(options.caseSensitive));
        m_hasNamePattern = true;
        if (!m_namePattern.isValid())
            m_error = patternError(options.nameQuery, m_namePattern, 0);
        else
            m_namePattern.optimize();
    } else if (!options.caseSensitive) {
        // The query is folded once here, so each nameMatches call does not fold it again.
        m_foldedName = TextFolding::fold(options.nameQuery);
    }

    if (options.useRegularExpression && !options.contentQuery.isEmpty()) {
        m_contentPattern = QRegularExpression(anyNewline + options.contentQuery, patternOptions(options.caseSensitive));
        if (!m_contentPattern.isValid() && !m_error)
            m_error = patternError(options.contentQuery, m_contentPattern, anyNewline.size());
        else
            m_contentPattern.optimize();
    }

    for (const QString &piece : exclusionPatterns(options.excludedNames)) {
        // Exclusions ignore useRegularExpression and do not use Unicode properties; only case
        // sensitivity carries over from the options.
        QRegularExpression expression(exclusionExpression(piece),
                                      options.caseSensitive ? QRegularExpression::NoPatternOption
                                                            : QRegularExpression::CaseInsensitiveOption);
        if (expression.isValid()) { // a piece that does not compile is ignored
            expression.optimize();
            m_exclusions.append(std::move(expression));
        }
    }
}

bool SearchCriteria::isExcluded(const QString &name) const
{
    for (const QRegularExpression &expression : m_exclusions) {
        if (expression.match(name).hasMatch())
            return true;
    }
    return false;
}

bool SearchCriteria::nameMatches(const QString &name)
{
    const QString &query = m_options.nameQuery;
    if (query.isEmpty())
        return true;
    if (m_hasNamePattern)
        return m_namePattern.match(name).hasMatch();
    if (m_options.caseSensitive)
        return name.contains(query);
    return TextFolding::containsFolded(name, m_foldedName, m_scratch);
}

QStringList SearchCriteria::exclusionPatterns(const QString &excludedNames)
{
    QStringList pieces;
    // For "a, ,b", SkipEmptyParts leaves "a", " " and "b", and the trimmed check below drops the
    // blank piece.
    for (const QString &piece : excludedNames.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
    }
    return pieces;
}

QString SearchCriteria::exclusionExpression(const QString &piece)
{
    // Literal runs are escaped whole, so a character outside the Basic
    // Multilingual Plane keeps its two halves together.
    QString expression = QStringLiteral("^");
    qsizetype runStart = 0;
    auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            expression += QRegularExpression::escape(QStringView(piece).mid(runStart, end - runStart));
    };
    // Example: "a*.txt" gives "^" + "a" + ".*" + "\.txt" + "$". Only * and ? end a literal run.
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const QChar ch = piece.at(i);
        if (ch != QLatin1Char('*') && ch != QLatin1Char('?'))
            continue;
        flushRun(i);
        expression += ch == QLatin1Char('*') ? QStringLiteral(".*") : QStringLiteral(".");
        // The next literal run starts after the wildcard, so the wildcard itself is never escaped
        // into it.
        runStart = i + 1;
    }
    flushRun(piece.size());
    // Both anchors make the pattern match the whole name, so "*.o" excludes "main.o" but not
    // "main.old".
    expression += QLatin1Char('$');
    return expression;
}
