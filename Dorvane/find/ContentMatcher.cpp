#include "find/ContentMatcher.h"

#include "find/TextFolding.h"
#include "platform/PathNames.h"
#include "platform/UniqueFd.h"

#include <QByteArrayView>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t chunkBytes = 256 * 1024;
constexpr qint64 binaryProbe = 8192;

bool stopped(const std::atomic<bool> *stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

// The length of the longest prefix of `data` that ends on a whole UTF-8
// sequence (an incomplete sequence at the end waits for the next chunk).
size_t completeSequencesLength(const char *data, size_t size)
{
    const size_t lookBack = std::min<size_t>(3, size);
    for (size_t back = 1; back <= lookBack; ++back) {
        const auto byte = static_cast<unsigned char>(data[size - back]);
        if (byte < 0x80)
            return size;    // ASCII ends the data
        if (byte >= 0xC0) { // a lead byte: is its sequence complete?
            const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            return length > back ? size - back : size;
        }
    }
    return size; // only continuation bytes: validation decides
}

} // namespace

ContentMatcher::ContentMatcher(const SearchCriteria &criteria) : m_criteria(criteria)
{
    const SearchOptions &options = criteria.options();
    m_maximumSize = std::max<qint64>(0, options.maximumFileSize);
    const QString &query = options.contentQuery;
    m_utf8Query = query.toUtf8();
    m_asciiQuery = std::all_of(query.begin(), query.end(), [](QChar ch) { return ch.unicode() < 0x80; });
    if (std::all_of(query.begin(), query.end(), [](QChar ch) { return ch.unicode() <= 0xFF; }))
        m_latin1Query = query.toLatin1();
    m_foldedQuery = TextFolding::fold(query);
    // Room in front of each chunk for the tail of the previous one.
    m_headroom = std::max<size_t>(4096, size_t(m_utf8Query.size()) + 8);
}

qsizetype ContentMatcher::readChunk(int fd, qint64 offset)
{
    if (m_buffer.size() < m_headroom + chunkBytes)
        m_buffer.resize(m_headroom + chunkBytes);
    char *data = m_buffer.data() + m_headroom;
    size_t got = 0;
    while (got < chunkBytes) {
        const ssize_t n = ::pread(fd, data + got, chunkBytes - got, off_t(offset + qint64(got)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1; // unreadable: skipped
        }
        if (n == 0)
            break;
        got += size_t(n);
        if (got < chunkBytes)
            break; // a short read of a regular file is its end: a further read would give 0
    }
    m_atEnd = got < chunkBytes;
    if (offset + qint64(got) > m_maximumSize)
        return -1; // grew beyond the limit while being read
    if (offset < binaryProbe) {
        const size_t probe = size_t(std::min<qint64>(qint64(got), binaryProbe - offset));
        if (std::memchr(data, 0, probe))
            return -1; // binary
    }
    return qsizetype(got);
}

ContentMatcher::Outcome ContentMatcher::test(int dirFd, const char *name, unsigned char direntType,
                                             const std::atomic<bool> *stop, QString *error)
{
    // An entry that was not a regular file when its folder was read (a link,
    // or a type the folder did not tell) is checked before it is opened, so a
    // FIFO or device behind a link is never opened at all.
    if (direntType != DT_REG) {
        struct stat st {
        };
        if (::fstatat(dirFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode) || st.st_size > m_maximumSize)
            return Outcome::NoMatch;
    }
    const UniqueFd file(::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return Outcome::NoMatch;
    const int fd = file.get();
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > m_maximumSize)
        return Outcome::NoMatch;

    const SearchOptions &options = m_criteria.options();
    if (options.useRegularExpression)
        return matchWhole(fd, name, stop, error);

    Pass pass;
    if (options.caseSensitive) {
        // An ASCII query has the same bytes in both decodings: no validation.
        pass = scanBytes(fd, m_utf8Query, !m_asciiQuery, stop);
        if (pass == Pass::NotUtf8)
            pass = m_latin1Query ? scanBytes(fd, *m_latin1Query, false, stop) : Pass::NoMatch;
    } else {
        pass = scanFolded(fd, true, stop);
        if (pass == Pass::NotUtf8)
            pass = scanFolded(fd, false, stop);
    }
    return pass == Pass::Match ? Outcome::Match : Outcome::NoMatch;
}

ContentMatcher::Pass ContentMatcher::scanBytes(int fd, const QByteArray &needle, bool validate,
                                               const std::atomic<bool> *stop)
{
    const size_t overlap = size_t(needle.size()) - 1;
    bool found = false;
    size_t carry = 0;    // incomplete UTF-8 sequence at the end of the previous chunk
    size_t previous = 0; // bytes of the previous chunk available in front
    qint64 offset = 0;
    for (;;) {
        if (stopped(stop))
            return Pass::NoMatch;
        // Keep the tail of the previous chunk in front of the next one.
        const size_t keep = std::min(previous, std::max(overlap, carry));
        if (keep > 0)
            std::memmove(m_buffer.data() + m_headroom - keep, m_buffer.data() + m_headroom + previous - keep, keep);
        const qsizetype n = readChunk(fd, offset);
        if (n < 0)
            return Pass::NoMatch;
        char *data = m_buffer.data() + m_headroom;
        if (n == 0)
            return validate && carry > 0 ? Pass::NotUtf8 : (found ? Pass::Match : Pass::NoMatch);
        offset += n;
        const bool last = m_atEnd;
        if (validate) {
            const char *start = data - carry;
            const size_t size = carry + size_t(n);
            const size_t complete = completeSequencesLength(start, size);
            if (!QByteArrayView(start, qsizetype(complete)).isValidUtf8())
                return Pass::NotUtf8;
            carry = size - complete;
        }
        if (!found) {
            const size_t front = std::min(overlap, previous);
            found = ::memmem(data - front, front + size_t(n), needle.constData(), size_t(needle.size())) != nullptr;
            if (found && !validate)
                return Pass::Match;
        }
        if (last)
            return validate && carry > 0 ? Pass::NotUtf8 : (found ? Pass::Match : Pass::NoMatch);
        previous = size_t(n);
    }
}

ContentMatcher::Pass ContentMatcher::scanFolded(int fd, bool asUtf8, const std::atomic<bool> *stop)
{
    const QStringView query(m_foldedQuery);
    if (query.isEmpty())
        return Pass::Match;
    const size_t overlap = size_t(query.size()) - 1;
    bool found = false;
    size_t carry = 0;
    size_t previous = 0;
    qint64 offset = 0;
    m_window.clear();
    for (;;) {
        if (stopped(stop))
            return Pass::NoMatch;
        if (carry > 0)
            std::memmove(m_buffer.data() + m_headroom - carry, m_buffer.data() + m_headroom + previous - carry, carry);
        const qsizetype n = readChunk(fd, offset);
        if (n < 0)
            return Pass::NoMatch;
        if (n == 0)
            return asUtf8 && carry > 0 ? Pass::NotUtf8 : (found ? Pass::Match : Pass::NoMatch);
        offset += n;
        const bool last = m_atEnd;
        const char *data = m_buffer.data() + m_headroom;
        QString text;
        if (asUtf8) {
            const char *start = data - carry;
            const size_t size = carry + size_t(n);
            const size_t complete = completeSequencesLength(start, size);
            const QByteArrayView bytes(start, qsizetype(complete));
            if (!bytes.isValidUtf8())
                return Pass::NotUtf8;
            carry = size - complete;
            if (!found)
                text = QString::fromUtf8(bytes);
        } else {
            text = QString::fromLatin1(data, n);
        }
        if (!found) {
            // The window holds the last overlap units of the text before this chunk.
            if (m_window.size() > overlap)
                m_window.erase(0, m_window.size() - overlap);
            TextFolding::appendFolded(text, m_window);
            found = QStringView(m_window.data(), qsizetype(m_window.size())).contains(query);
            if (found && !asUtf8)
                return Pass::Match;
        }
        if (last)
            return asUtf8 && carry > 0 ? Pass::NotUtf8 : (found ? Pass::Match : Pass::NoMatch);
        previous = size_t(n);
    }
}

ContentMatcher::Outcome ContentMatcher::matchWhole(int fd, const char *name, const std::atomic<bool> *stop,
                                                   QString *error)
{
    QByteArray bytes;
    qint64 offset = 0;
    for (;;) {
        if (stopped(stop))
            return Outcome::NoMatch;
        const qsizetype n = readChunk(fd, offset);
        if (n < 0)
            return Outcome::NoMatch;
        if (n == 0)
            break;
        bytes.append(m_buffer.data() + m_headroom, n);
        offset += n;
        if (m_atEnd)
            break;
    }
    const QString text = QByteArrayView(bytes).isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    bytes = QByteArray();
    const QRegularExpressionMatch match = m_criteria.contentPattern().match(text);
    if (!match.isValid()) {
        // PCRE2 gave up (its match or stack limit): say so rather than "no match".
        if (error)
            *error = QStringLiteral("The regular expression is too complex to search “%1”.")
                         .arg(PathNames::displayed(PathNames::fromDisk(name)));
        return Outcome::Failed;
    }
    return match.hasMatch() ? Outcome::Match : Outcome::NoMatch;
}
