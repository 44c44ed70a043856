#include "window/PreviewWindow.h"

#include "pane_model/ByteCountText.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

QString dateText(const QDateTime &date)
{
    return date.isValid() ? QLocale().toString(date, QLocale::LongFormat) : QString();
}

bool isTextType(const QMimeType &type)
{
    return type.inherits(QStringLiteral("text/plain"));
}

} // namespace

PreviewWindow::PreviewWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("previewWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_pool.setMaxThreadCount(1);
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
    // A read still running finishes into nothing: its generation is stale.
    ++m_generation;
    m_pool.waitForDone();
}

void PreviewWindow::showPath(const QString &path)
{
    m_path = path;
    const quint64 generation = ++m_generation;
    setWindowTitle(QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName());
    m_content = Content::loading;
    m_image = QImage();
    m_infoName->setText(QFileInfo(path).fileName());
    m_infoDetails->clear();
    m_infoIcon->clear();
    m_pages->setCurrentWidget(m_infoPage);

    const QSize bounds = size().isValid() && !size().isEmpty() ? size() * devicePixelRatioF() : QSize(640, 480);
    QPointer<PreviewWindow> self(this);
    m_pool.start([self, path, bounds, generation] {
        const Result result = load(path, bounds);
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, result] {
                if (self)
                    self->apply(generation, result);
            },
            Qt::QueuedConnection);
    });
}

PreviewWindow::Result PreviewWindow::load(const QString &path, const QSize &bounds)
{
    Result result;
    const QFileInfo info(path);
    result.isDirectory = info.isDir();
    result.modified = dateText(info.lastModified());
    result.created = dateText(info.birthTime());

    struct stat status {};
    const QByteArray native = QFile::encodeName(path);
    const bool regular = ::stat(native.constData(), &status) == 0 && S_ISREG(status.st_mode);
    if (regular)
        result.size = qint64(status.st_size);

    QMimeDatabase database;
    const QMimeType type = result.isDirectory ? database.mimeTypeForName(QStringLiteral("inode/directory"))
                                              : database.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    result.kind = type.comment();
    result.iconName = type.iconName();
    if (!regular)
        return result;

    QImageReader reader(path);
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

    if (isTextType(type) || isTextType(database.mimeTypeForFile(info, QMimeDatabase::MatchContent))) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.read(textLimit);
            QStringDecoder decoder(QStringDecoder::Utf8);
            result.text = decoder.decode(bytes);
            result.content = Content::text;
        }
    }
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
    ++m_generation;
    Q_EMIT closed();
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_PreviewWindow.cpp"
