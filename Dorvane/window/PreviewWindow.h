#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

// A quick look at one item, in its own window beside the main window: an
// image scaled to the window, the start of a text file, or else the item's
// icon, kind, size and dates. Files are read as questions of PathProbe, never
// on the GUI thread, and only regular files are read at all (a pipe or a
// device would block or never end). A read on a mount that stops answering
// keeps its thread for ever: it holds up neither the next preview nor the
// window, a later request for the same file joins it, and past the probe's
// limit a request is refused (and says so) rather than adding a thread.
// Closing or destroying the window never waits for a read. It takes the keyboard
// when it is presented, so Esc and Space close it at once; it takes no other
// key (the cursor keys are not for it).
class PreviewWindow : public QWidget
{
    Q_OBJECT
public:
    // The most of a text file that is shown.
    static constexpr qint64 textLimit = 512 * 1024;
    // Images above this many pixels are described rather than decoded.
    static constexpr qint64 pixelLimit = 100'000'000;

    enum class Content { none, loading, image, text, info };

    struct Result {
        Content content = Content::info;
        QImage image;
        QString text;
        QString kind;
        QString iconName;
        qint64 size = -1;
        bool isDirectory = false;
        QString modified;
        QString created;
        // Why the file was not looked at (too many places not answering).
        QString problem;
        // The read stopped early: its request was superseded.
        bool abandoned = false;
    };

    explicit PreviewWindow(QWidget *parent = nullptr);
    ~PreviewWindow() override;

    // Shows `path`, replacing what was shown.
    void showPath(const QString &path);
    // Shows the window, raised and active with the keyboard focus.
    void present();
    const QString &path() const { return m_path; }
    Content content() const { return m_content; }
    QString shownText() const;
    QImage shownImage() const { return m_image; }
    QString infoText() const;

    // What the preview shows of `path`, read on the calling thread; images
    // are scaled to fit `bounds`. Blocks for as long as the file system
    // takes: call it on a worker thread only. The file is stat'ed (through
    // PathProbe's seam) and read here, and the MIME database is asked only
    // about the name and the bytes read, never to look at the file itself.
    // Gives up early, with an empty result, once `stillWanted` says no. The
    // file is opened by its bytes (PathNames::toDisk), so a name that is not
    // valid UTF-8 reads that file and never a look-alike.
    static Result load(const QString &path, const QSize &bounds, const std::function<bool()> &stillWanted = {});

Q_SIGNALS:
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void read(quint64 generation);
    void apply(quint64 generation, const Result &result);
    void showImage();

    QString m_path;
    quint64 m_generation = 0;
    // The newest request, shared with the reads under way so that one
    // superseded before it touched the file does not touch it at all; they
    // may outlive this window.
    std::shared_ptr<std::atomic<quint64>> m_wanted = std::make_shared<std::atomic<quint64>>(0);
    Content m_content = Content::none;
    QImage m_image;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_imageLabel = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QWidget *m_infoPage = nullptr;
    QLabel *m_infoIcon = nullptr;
    QLabel *m_infoName = nullptr;
    QLabel *m_infoDetails = nullptr;
};
