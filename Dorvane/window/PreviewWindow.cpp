#include "window/PreviewWindow.h"

#include "pane_model/ByteCountText.h"
#include "platform/PathNames.h"
#include "platform/PathProbe.h"
#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Reads under way, counted for the end of the process: a read still running
// then would use what the exit is tearing down (the MIME database, the image
// plugins). When the application object goes, they get a short while to end;
// one that hangs on a mount is left to it. Never destroyed, as such a read
// still counts itself out after the exit began.
class ReadsUnderWay
{
public:
    static constexpr auto quitWait = std::chrono::seconds(2);

    static ReadsUnderWay &instance()
    {
        static ReadsUnderWay *const reads = [] {
            auto *created = new ReadsUnderWay;
            qAddPostRoutine([] { instance().waitAtQuit(); });
            return created;
        }();
        return *reads;
    }

    // Counts one read in for as long as it lives.
    class Held
    {
    public:
        Held()
        {
            ReadsUnderWay &reads = instance();
            const std::lock_guard lock(reads.m_mutex);
            ++reads.m_count;
        }
        ~Held()
        {
            ReadsUnderWay &reads = instance();
            const std::lock_guard lock(reads.m_mutex);
            --reads.m_count;
            reads.m_ended.notify_all();
        }
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;
    };

private:
    void waitAtQuit()
    {
        std::unique_lock lock(m_mutex);
        m_ended.wait_for(lock, quitWait, [this] { return m_count == 0; });
    }

    std::mutex m_mutex;
    std::condition_variable m_ended;
    int m_count = 0;
};

QString dateText(const QDateTime &date)
{
    return date.isValid() ? QLocale().toString(date, QLocale::LongFormat) : QString();
}

bool isTextType(const QMimeType &type)
{
    return type.inherits(QStringLiteral("text/plain"));
}

} // namespace

PreviewWindow::PreviewWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("previewWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The window itself holds the focus: none of its pages takes keys.
    setFocusPolicy(Qt::StrongFocus);
    resize(640, 480);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    m_imageLabel = new QLabel(this);
    m_imageLabel->setAlignment(Qt::AlignCenter);
    m_imageLabel->setMinimumSize(1, 1);
    m_pages->addWidget(m_imageLabel);

    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFont(QStringLiteral("monospace")));
    m_pages->addWidget(m_text);

    m_infoPage = new QWidget(this);
    auto *info = new QVBoxLayout(m_infoPage);
    info->setAlignment(Qt::AlignCenter);
    m_infoIcon = new QLabel(m_infoPage);
    m_infoIcon->setAlignment(Qt::AlignCenter);
    info->addWidget(m_infoIcon);
    m_infoName = new QLabel(m_infoPage);
    m_infoName->setTextFormat(Qt::PlainText);
    m_infoName->setAlignment(Qt::AlignCenter);
    m_infoName->setWordWrap(true);
    QFont bold = m_infoName->font();
    bold.setBold(true);
    m_infoName->setFont(bold);
    info->addWidget(m_infoName);
    m_infoDetails = new QLabel(m_infoPage);
    m_infoDetails->setTextFormat(Qt::PlainText);
    m_infoDetails->setAlignment(Qt::AlignCenter);
    info->addWidget(m_infoDetails);
    m_pages->addWidget(m_infoPage);
}

PreviewWindow::~PreviewWindow()
{
    // Never waits: a read still running (it may never return) finishes into
    // nothing, as its window is gone, and one not yet started does not start.
    m_wanted->store(++m_generation);
}

void PreviewWindow::showPath(const QString &path)
{
    m_path = path;
    const quint64 generation = ++m_generation;
    const QString name = PathNames::displayed(PathNames::fileName(path));
    setWindowTitle(name.isEmpty() ? PathNames::displayed(path) : name);
    m_content = Content::loading;
    m_image = QImage();
    m_infoName->setText(name);
    m_infoDetails->clear();
    m_infoIcon->clear();
    m_pages->setCurrentWidget(m_infoPage);
    m_wanted->store(generation);
    read(generation);
}

void PreviewWindow::read(quint64 generation)
{
    const QString path = m_path;
    const QSize bounds = size().isValid() && !size().isEmpty() ? size() * devicePixelRatioF() : QSize(640, 480);
    // Cost: one read of PathProbe's reads per path and window size; a request for
    // a path whose read is under way (cursor keys held over a mount that does
    // not answer) joins it and takes no thread, and past the probe's limit the
    // request is refused at once instead of starting another thread that
    // would wait on the mount.
    const std::shared_ptr<std::atomic<quint64>> wanted = m_wanted;
    // Registers the wait at exit from this (the GUI) thread, while the application lives.
    ReadsUnderWay::instance();
    const QString key
        = PathProbe::questionKey(QStringLiteral("preview %1x%2").arg(bounds.width()).arg(bounds.height()), path);
    PathProbe::askShared<Result>(
        this, key,
        [wanted, path, bounds, generation] {
            const auto stillWanted = [&wanted, generation] { return wanted->load() == generation; };
            if (!stillWanted()) {
                Result abandoned;
                abandoned.abandoned = true;
                return abandoned;
            }
            const ReadsUnderWay::Held counted;
            return load(path, bounds, stillWanted);
        },
        [this, generation](const Result &result) {
            if (generation != m_generation)
                return;
            // Joined a read that its first asker left before it was done: this
            // request still wants the file, so it asks again.
            if (result.abandoned) {
                read(generation);
                return;
            }
            apply(generation, result);
        },
        [](const PathProbe::Refusal &why) {
            Result refused;
            refused.problem = why.description;
            return refused;
        },
        PathProbe::Lane::Reads);
}

PreviewWindow::Result PreviewWindow::load(const QString &path, const QSize &bounds,
                                          const std::function<bool()> &stillWanted)
{
    const auto wanted = [&stillWanted] { return !stillWanted || stillWanted(); };
    const auto givenUp = [] {
        Result abandoned;
        abandoned.abandoned = true;
        return abandoned;
    };
    // The MIME database has one lock for the whole program, which the icons
    // of every listing take on the GUI thread; asked about a file itself, it
    // stats and reads the file while holding it, and a file on a mount that
    // does not answer would then freeze the window. So the file is looked at
    // here and the database asked only about the name and the bytes read.
    static const QMimeDatabase database;
    Result result;
    struct stat status {
    };
    const bool found = PathProbe::statPath(path, status) == 0;
    if (!wanted())
        return givenUp();
    result.isDirectory = found && S_ISDIR(status.st_mode);
    const bool regular = found && S_ISREG(status.st_mode);
    if (found)
        result.modified = dateText(QDateTime::fromSecsSinceEpoch(qint64(status.st_mtim.tv_sec)));
    if (regular)
        result.size = qint64(status.st_size);

    const QMimeType type = [&] {
        if (found && !regular) {
            if (S_ISDIR(status.st_mode))
                return database.mimeTypeForName(QStringLiteral("inode/directory"));
            if (S_ISCHR(status.st_mode))
                return database.mimeTypeForName(QStringLiteral("inode/chardevice"));
            if (S_ISBLK(status.st_mode))
                return database.mimeTypeForName(QStringLiteral("inode/blockdevice"));
            if (S_ISFIFO(status.st_mode))
                return database.mimeTypeForName(QStringLiteral("inode/fifo"));
            if (S_ISSOCK(status.st_mode))
                return database.mimeTypeForName(QStringLiteral("inode/socket"));
        }
        // By the name alone: this overload never looks at the file.
        return database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    }();
    result.kind = type.comment();
    result.iconName = type.iconName();
    if (!wanted())
        return givenUp();
    if (!found)
        return result;

    // The file itself is read through a descriptor: QFile or QImageReader
    // given the path would encode it with QFile::encodeName, which names a
    // look-alike when the name is not valid UTF-8. Anything else is not
    // opened: its creation time is asked of the path, by its bytes.
    UniqueFd fd = regular ? RegularFile::openForReading(path, status) : UniqueFd();
    struct statx birth {
    };
    int birthRead = -1;
    if (fd.valid())
        birthRead = ::statx(fd.get(), "", AT_EMPTY_PATH, STATX_BTIME, &birth);
    else if (!regular)
        birthRead = ::statx(AT_FDCWD, PathNames::toDisk(path).constData(), 0, STATX_BTIME, &birth);
    if (birthRead == 0 && (birth.stx_mask & STATX_BTIME))
        result.created = dateText(QDateTime::fromSecsSinceEpoch(qint64(birth.stx_btime.tv_sec)));
    if (!fd.valid())
        return result;
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return result;
    (void)fd.release(); // the file closes it now

    QImageReader reader(&file);
    reader.setAutoTransform(true);
    if (reader.canRead()) {
        const QSize full = reader.size();
        if (full.isValid() && qint64(full.width()) * full.height() > pixelLimit)
            return result;
        if (full.isValid() && bounds.isValid() && (full.width() > bounds.width() || full.height() > bounds.height()))
            reader.setScaledSize(full.scaled(bounds, Qt::KeepAspectRatio));
        // The reader's allocation limit refuses images that would not fit it.
        QImage image = reader.read();
        if (!image.isNull()) {
            result.content = Content::image;
            result.image = std::move(image);
            return result;
        }
        return result;
    }
    if (!wanted())
        return givenUp();
    if (!file.seek(0))
        return result;

    // Text by its name, or else by its first bytes: the bytes the database
    // would have read itself (16 KiB).
    QByteArray bytes = file.read(16 * 1024);
    if (!isTextType(type) && !isTextType(database.mimeTypeForData(bytes)))
        return result;
    if (bytes.size() < textLimit)
        bytes += file.read(textLimit - bytes.size());
    QStringDecoder decoder(QStringDecoder::Utf8);
    result.text = decoder.decode(bytes);
    result.content = Content::text;
    return result;
}

void PreviewWindow::apply(quint64 generation, const Result &result)
{
    if (generation != m_generation)
        return;
    m_content = result.content;
    switch (result.content) {
    case Content::image:
        m_image = result.image;
        m_pages->setCurrentWidget(m_imageLabel);
        showImage();
        return;
    case Content::text:
        m_text->setPlainText(result.text);
        m_pages->setCurrentWidget(m_text);
        return;
    default:
        break;
    }
    QIcon icon = QIcon::fromTheme(result.iconName);
    if (icon.isNull())
        icon = QIcon::fromTheme(result.isDirectory ? QStringLiteral("folder") : QStringLiteral("text-x-generic"));
    if (!icon.isNull())
        m_infoIcon->setPixmap(icon.pixmap(128, 128));
    QStringList lines;
    if (!result.problem.isEmpty())
        lines.append(result.problem);
    lines.append(result.kind);
    if (result.size >= 0)
        lines.append(ByteCountText::fileStyle(result.size));
    if (!result.created.isEmpty())
        lines.append(QStringLiteral("Created: ") + result.created);
    if (!result.modified.isEmpty())
        lines.append(QStringLiteral("Modified: ") + result.modified);
    m_infoDetails->setText(lines.join(QLatin1Char('\n')));
    m_pages->setCurrentWidget(m_infoPage);
}

QString PreviewWindow::shownText() const
{
    return m_content == Content::text ? m_text->toPlainText() : QString();
}

QString PreviewWindow::infoText() const
{
    return m_infoDetails->text();
}

void PreviewWindow::showImage()
{
    if (m_image.isNull())
        return;
    const QSize target = m_imageLabel->size() * devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(m_image.width() > target.width() || m_image.height() > target.height()
                                            ? m_image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                            : m_image);
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    m_imageLabel->setPixmap(pixmap);
}

void PreviewWindow::present()
{
    show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void PreviewWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content == Content::image)
        showImage();
}

void PreviewWindow::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // Everything else, the cursor keys among them, is not for this window.
    event->ignore();
}

void PreviewWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // The keys go back to the window the preview was opened from. Most window
    // managers do that for a closed window, but not every one, nor X without
    // one, and the keys would go nowhere.
    if (isActiveWindow()) {
        if (QWidget *owner = parentWidget())
            owner->window()->activateWindow();
    }
    m_wanted->store(++m_generation);
    Q_EMIT closed();
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_PreviewWindow.cpp"
