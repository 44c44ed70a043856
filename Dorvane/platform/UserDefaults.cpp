/*
 * Keeps user preferences in an INI file through QSettings and reads them back as optionals that
 * give no value for a type or text they cannot take. Each setter and remove() updates the
 * settings, records the key in m_writtenKeys and emits valueWritten. For a Bool or number that
 * QSettings hands back typed, and that this object did not write, storedWhole goes back to the
 * file's raw text: storedText finds the key's last line with unescapedKey and unescapedValue, and
 * QDataStream decodes any "@Variant(...)" form. The destructor syncs to disk.
 */
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QVariant>

#include <cmath>

namespace {

// An INI key or section name as Qt writes it: %XX and %UXXXX escapes, and
// "\\" for the group separator.
QString unescapedKey(QStringView text)
{
    QString key;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Every backslash becomes '/', so "a\\b" in the file names the key "a/b".
        if (c == QLatin1Char('\\')) {
            key += QLatin1Char('/');
        } else if (c == QLatin1Char('%') && i + 2 < text.size() && text[i + 1] == QLatin1Char('U')) {
            bool ok = false;
            // "%U00e9" at i reads the four hex digits after "%U" (0xe9). Adding 5, plus the loop's
            // ++i, lands past the six-character escape. An unreadable escape gives an empty name.
            const uint code = text.mid(i + 2, 4).toUInt(&ok, 16);
            if (!ok)
                return {};
            key += QChar(char16_t(code));
            i += 5;
        } else if (c == QLatin1Char('%') && i + 2 < text.size()) {
            bool ok = false;
            // "%2F" reads the two hex digits as 0x2F ('/'), and i += 2 skips them.
            const uint code = text.mid(i + 1, 2).toUInt(&ok, 16);
            if (!ok)
                return {};
            key += QChar(char16_t(code));
            i += 2;
        } else {
            key += c;
        }
    }
    return key;
}

// An INI value as Qt writes a single one: quotes and C escapes (\0, \xHH,
// \n...) undone. No value for a list or text it cannot read.
std::optional<QString> unescapedValue(QStringView text)
{
    QString value;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            // Quotes are dropped; they only decide whether ',' and ';' count.
            quoted = !quoted;
        } else if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar e = text[++i];
            static const QString simple = QStringLiteral("abfnrtv\"\\?'");
            static const QString meant = QStringLiteral("\a\b\f\n\r\t\v\"\\?'");
            // The two strings pair up by position, so "\n" maps to a newline and "\?" to '?'.
            if (const qsizetype at = simple.indexOf(e); at >= 0) {
                value += meant[at];
            } else if (e == QLatin1Char('x') || (e >= QLatin1Char('0') && e <= QLatin1Char('7'))) {
                const bool hex = e == QLatin1Char('x');
                // An octal escape starts from the digit after the backslash, while "\x" starts
                // from 0. "\101" runs 1, then 1*8+0=8, then 8*8+1=65 ('A'); "\x41" also gives 65.
                uint code = hex ? 0 : uint(e.unicode() - '0');
                while (i + 1 < text.size()) {
                    const char16_t d = text[i + 1].unicode();
                    int digit = -1;
                    if (d >= u'0' && d <= u'9')
                        digit = d - u'0';
                    else if (hex && d >= u'a' && d <= u'f')
                        digit = d - u'a' + 10;
                    else if (hex && d >= u'A' && d <= u'F')
                        digit = d - u'A' + 10;
                    if (digit < 0 || (!hex && digit > 7))
                        break;
                    code = code * (hex ? 16 : 8) + uint(digit);
                    ++i;
                }
                value += QChar(char16_t(code));
            } else {
                // Any other escape makes the whole value unreadable.
                return std::nullopt;
            }
        } else if (!quoted && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
            // An unquoted ',' means Qt wrote a list, which this reader does not take. An unquoted
            // ';' starts a comment and ends the value there.
            if (c == QLatin1Char(','))
                return std::nullopt; // a list
            break;                   // a comment
        } else {
            value += c;
        }
    }
    return value.trimmed();
}

// The text stored under `key` in the INI file, as written there, or no value.
std::optional<QString> storedText(const QString &iniFilePath, const QString &key)
{
    QFile file(iniFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());
    QString section;
    std::optional<QString> found;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // "[General]" in any case stands for the top level. A leading '%' is dropped only
            // after that check, so "[%General]" names a group called General.
            section = unescapedKey(line.mid(1, line.size() - 2));
            if (section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                section.clear();
            else if (section.startsWith(QLatin1Char('%')))
                section.remove(0, 1);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines with no '=' or an empty name are skipped, which also covers comment lines.
        if (equals <= 0)
            continue;
        QString name = unescapedKey(line.left(equals).trimmed());
        if (!section.isEmpty())
            name = section + QLatin1Char('/') + name;
        // The scan goes on after a match, so a later line for the same key replaces an earlier
        // one.
        if (name == key)
            found = unescapedValue(line.mid(equals + 1).trimmed()); // the last one counts, as in Qt
    }
    return found;
}

// Whether a typed value Qt read from the file was stored whole: Qt's reader
// hands over a serialised number cut short ("@Variant(\0\0\0\x6\0)") as a
// valid 0.
bool storedWhole(const QString &iniFilePath, const QString &key, const QVariant &value)
{
    const std::optional<QString> text = storedText(iniFilePath, key);
    static const QString variantStart = QStringLiteral("@Variant(");
    if (!text || !text->startsWith(variantStart))
        return true; // not a serialised value
    // A form with no closing parenthesis counts as cut short.
    if (!text->endsWith(QLatin1Char(')')))
        return false;
    QByteArray serialised;
    // Every character between "@Variant(" and the final ')' must fit in one byte; the escapes were
    // already undone by unescapedValue.
    for (const QChar c : QStringView(*text).mid(variantStart.size(), text->size() - variantStart.size() - 1)) {
        if (c.unicode() > 0xff)
            return false;
        serialised += char(c.unicode());
    }
    QDataStream stream(serialised);
    stream.setVersion(QDataStream::Qt_4_0);
    QVariant read;
    stream >> read;
    // The bytes must decode with nothing left over, to the same type and value Qt returned. A
    // stream cut short fails the status or type check, so its 0 is not taken.
    return stream.status() == QDataStream::Ok && stream.atEnd() && read.typeId() == value.typeId() && read == value;
}

} // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    // QSettings is used here only to find the per-user INI path for "Quillon"; the object is then
    // built on that path.
    const QSettings location(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillon"),
                             QStringLiteral("Quillon"));
    return std::make_shared<UserDefaults>(location.fileName());
}

UserDefaults::UserDefaults(const QString &iniFilePath, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults()
{
    // Writes still held in memory reach the file when this object goes.
    m_settings->sync();
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        // A key written by this object is taken as it stands, since its value may not be on disk
        // yet.
        if (!m_writtenKeys.contains(key) && !storedWhole(m_settings->fileName(), key, value))
            return std::nullopt;
        return value.toBool();
    case QMetaType::QString: {
        // Only "true" or "false" in any case, around spaces, reads as text; anything else gives no
        // value.
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Read by Qt from a serialised form: count it only when whole.
        if (!m_writtenKeys.contains(key) && !storedWhole(m_settings->fileName(), key, value))
            return std::nullopt;
        number = value.toDouble();
        break;
    case QMetaType::QString: {
        // The C locale alone would take "1,500" for 1500: a grouped number
        // is text, not a stored number.
        QLocale plain = QLocale::c();
        plain.setNumberOptions(QLocale::RejectGroupSeparator);
        bool ok = false;
        // "1.5" gives 1.5, but "1,500" fails and gives no value.
        number = plain.toDouble(value.toString().trimmed(), &ok);
        if (!ok)
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    // Infinities and NaN give no value, whichever branch produced them.
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QString:
        // A text value comes back as its UTF-8 bytes.
        return value.toString().toUtf8();
    default:
        return std::nullopt;
    }
}

void UserDefaults::setBool(const QString &key, bool value)
{
    m_settings->setValue(key, value);
    // Later reads of this key skip the file check in boolValue and doubleValue.
    m_writtenKeys.insert(key);
    Q_EMIT valueWritten(key);
}

void UserDefaults::setDouble(const QString &key, double value)
{
    // The shortest text that reads back as the same double.
    m_settings->setValue(key, QString::number(value, 'g', QLocale::FloatingPointShortest));
    m_writtenKeys.insert(key);
    Q_EMIT valueWritten(key);
}

void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    m_settings->setValue(key, value);
    m_writtenKeys.insert(key);
    Q_EMIT valueWritten(key);
}

void UserDefaults::remove(const QString &key)
{
    m_settings->remove(key);
    // Once removed, a key read again is checked against the file like any key this object never
    // wrote.
    m_writtenKeys.remove(key);
    // Removal is reported through the same signal as a write, so listeners see every change.
    Q_EMIT valueWritten(key);
}

void UserDefaults::sync()
{
    m_settings->sync();
}

QString UserDefaults::fileName() const
{
    return m_settings->fileName();
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_UserDefaults.cpp"
