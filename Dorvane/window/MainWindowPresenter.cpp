#include "window/MainWindowPresenter.h"

#include "app/AppState.h"
#include "window/NamingSheet.h"
#include "window/PreviewWindow.h"
#include "window/TrashConfirmationDialog.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>

namespace {

// The widest word an alert line holds; QMessageBox grows to about 500 pixels
// before it wraps, less its icon and margins.
constexpr int alertWordWidth = 340;

// A label wraps between words only: a word wider than a line (a long file
// name, a path) would be cut at the alert's edge. Such a word keeps its start
// and end around "…".
QString elideLongWords(const QString &text, const QFontMetrics &metrics, int width)
{
    static const QRegularExpression word(QStringLiteral("\\S+"));
    QString result;
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = word.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += text.mid(done, match.capturedStart() - done);
        const QString token = match.captured();
        result += metrics.horizontalAdvance(token) > width ? metrics.elidedText(token, Qt::ElideMiddle, width) : token;
        done = match.capturedEnd();
    }
    result += text.mid(done);
    return result;
}

} // namespace

int MainWindowPresenter::alertMinimumWidth(const QString &title, const QWidget *reference)
{
    // The title bar shows the title beside an icon and three buttons, in a
    // bold face; Qt allows only 50 pixels for the rest, so desktops cut the
    // title of a narrow alert. Measured in the application's bold font, with
    // room for six title-bar squares.
    QFont bold = reference ? reference->font() : QApplication::font();
    bold.setBold(true);
    const QStyle *style = reference ? reference->style() : QApplication::style();
    const int square = std::max(16, style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, reference));
    return QFontMetrics(bold).horizontalAdvance(title) + 6 * square;
}

MainWindowPresenter::MainWindowPresenter(AppState &state, QWidget &window, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_window(window)
{
    for (auto signal : {&AppState::shortcutGuidePresentationChanged, &AppState::favoritesPresentationChanged,
                        &AppState::searchPresentedChanged, &AppState::namingPromptChanged, &AppState::noticeChanged,
                        &AppState::pendingTrashChanged})
        connect(&m_state, signal, this, &MainWindowPresenter::schedule);
    connect(&m_state, &AppState::quickLookURLChanged, this, &MainWindowPresenter::quickLookChanged);
    schedule();
}

MainWindowPresenter::~MainWindowPresenter()
{
    if (m_current.dialog) {
        m_current.dialog->disconnect(this);
        delete m_current.dialog;
    }
    if (m_preview) {
        m_preview->disconnect(this);
        delete m_preview;
    }
}

void MainWindowPresenter::setSheetFactory(SheetKind kind, SheetFactory factory)
{
    switch (kind) {
    case SheetKind::shortcutGuide:
        m_guideFactory = std::move(factory);
        break;
    case SheetKind::favorites:
        m_favoritesFactory = std::move(factory);
        break;
    case SheetKind::search:
        m_searchFactory = std::move(factory);
        break;
    }
    schedule();
}

void MainWindowPresenter::setPreviewFactory(PreviewFactory factory)
{
    m_previewFactory = std::move(factory);
}

void MainWindowPresenter::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        reconcile();
    });
}

bool MainWindowPresenter::wanted(const Presented &presented) const
{
    switch (presented.kind) {
    case Kind::none:
        return false;
    case Kind::shortcutGuide:
        return m_state.shortcutGuidePresentation() && int(*m_state.shortcutGuidePresentation()) == presented.guide;
    case Kind::favorites:
        return m_state.favoritesPresentation().has_value();
    case Kind::search:
        return m_state.searchPresented();
    case Kind::naming:
        return m_state.namingPrompt() && m_state.namingPrompt()->id == presented.id;
    case Kind::notice:
        return m_state.notice() && m_state.notice()->id == presented.id;
    case Kind::trash:
        return !m_state.pendingTrash().isEmpty() && m_state.pendingTrash() == presented.items;
    }
    return false;
}

std::optional<MainWindowPresenter::Presented> MainWindowPresenter::nextWanted() const
{
    // In the order the window lists its presentations; a sheet whose view has
    // no factory in this build is passed over so it cannot hold up the rest.
    Presented next;
    if (m_state.shortcutGuidePresentation() && m_guideFactory) {
        next.kind = Kind::shortcutGuide;
        next.guide = int(*m_state.shortcutGuidePresentation());
    } else if (m_state.favoritesPresentation() && m_favoritesFactory) {
        next.kind = Kind::favorites;
    } else if (m_state.searchPresented() && m_searchFactory) {
        next.kind = Kind::search;
    } else if (m_state.namingPrompt()) {
        next.kind = Kind::naming;
        next.id = m_state.namingPrompt()->id;
    } else if (m_state.notice()) {
        next.kind = Kind::notice;
        next.id = m_state.notice()->id;
    } else if (!m_state.pendingTrash().isEmpty()) {
        next.kind = Kind::trash;
        next.items = m_state.pendingTrash();
    } else {
        return std::nullopt;
    }
    return next;
}

void MainWindowPresenter::reconcile()
{
    if (m_current.kind != Kind::none) {
        // The property went away or now holds something else: close what is
        // shown; the next presentation follows once it has closed.
        if (!wanted(m_current) && m_current.dialog)
            m_current.dialog->reject();
        return;
    }
    std::optional<Presented> next = nextWanted();
    if (!next)
        return;
    QDialog *dialog = makeDialog(*next);
    if (!dialog)
        return;
    next->dialog = dialog;
    m_current = *next;
    dialog->setWindowModality(Qt::WindowModal);
    const Presented shown = m_current;
    connect(dialog, &QDialog::finished, this, [this, shown](int result) { finished(shown, result); });
    dialog->open();
}

QDialog *MainWindowPresenter::makeDialog(Presented &presented)
{
    switch (presented.kind) {
    case Kind::shortcutGuide:
        return m_guideFactory(&m_window);
    case Kind::favorites:
        return m_favoritesFactory(&m_window);
    case Kind::search:
        return m_searchFactory(&m_window);
    case Kind::naming: {
        const NamingPrompt prompt = *m_state.namingPrompt();
        AppState *state = &m_state;
        return new NamingSheet(
            prompt, [state, prompt](const QString &name) { state->submitName(name, prompt); }, &m_window);
    }
    case Kind::notice: {
        const AppNotice &notice = *m_state.notice();
        auto *box = new QMessageBox(&m_window);
        box->setObjectName(QStringLiteral("noticeAlert"));
        box->setIcon(QMessageBox::Warning);
        box->setWindowTitle(notice.title);
        box->setTextFormat(Qt::PlainText);
        const QFontMetrics metrics(box->font());
        box->setText(elideLongWords(notice.title, metrics, alertWordWidth));
        box->setInformativeText(elideLongWords(notice.message, metrics, alertWordWidth));
        // Wide enough that the title bar shows the whole title.
        if (auto *grid = qobject_cast<QGridLayout *>(box->layout())) {
            grid->addItem(new QSpacerItem(alertMinimumWidth(notice.title, box), 0, QSizePolicy::Minimum,
                                          QSizePolicy::Minimum),
                          grid->rowCount(), 0, 1, grid->columnCount());
        }
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        // Titles and messages carry file names: never rich text.
        for (QLabel *label : box->findChildren<QLabel *>())
            label->setTextFormat(Qt::PlainText);
        return box;
    }
    case Kind::trash:
        return new TrashConfirmationDialog(presented.items.size(), &m_window);
    case Kind::none:
        break;
    }
    return nullptr;
}

void MainWindowPresenter::finished(const Presented &presented, int result)
{
    if (presented.dialog != m_current.dialog)
        return;
    m_current = Presented();
    switch (presented.kind) {
    case Kind::shortcutGuide:
        if (wanted(presented))
            m_state.setShortcutGuidePresentation(std::nullopt);
        // However the guide closed, it was seen.
        m_state.markOnboardingShown();
        break;
    case Kind::favorites:
        if (wanted(presented))
            m_state.setFavoritesPresentation(std::nullopt);
        break;
    case Kind::search:
        if (wanted(presented))
            m_state.setSearchPresented(false);
        break;
    case Kind::naming:
        if (wanted(presented))
            m_state.setNamingPrompt(std::nullopt);
        break;
    case Kind::notice:
        if (wanted(presented))
            m_state.setNotice(std::nullopt);
        break;
    case Kind::trash:
        if (wanted(presented)) {
            if (result == QDialog::Accepted)
                m_state.confirmTrash();
            else
                m_state.setPendingTrash({});
        }
        break;
    case Kind::none:
        break;
    }
    if (presented.dialog)
        presented.dialog->deleteLater();
    schedule();
}

void MainWindowPresenter::quickLookChanged()
{
    const std::optional<QString> &path = m_state.quickLookURL();
    if (!path) {
        if (m_preview && m_preview->isVisible())
            m_preview->close();
        return;
    }
    // Asking again for the item on screen closes the preview: Space toggles it.
    if (m_preview && m_preview->isVisible() && m_preview->path() == *path) {
        m_preview->close();
        return;
    }
    if (!m_preview) {
        m_preview = m_previewFactory ? m_previewFactory(&m_window) : new PreviewWindow(&m_window);
        connect(m_preview, &PreviewWindow::closed, this, &MainWindowPresenter::previewClosed);
    }
    m_preview->showPath(*path);
    m_preview->present();
}

void MainWindowPresenter::previewClosed()
{
    if (m_preview && m_state.quickLookURL() && *m_state.quickLookURL() == m_preview->path())
        m_state.setQuickLookURL(std::nullopt);
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_MainWindowPresenter.cpp"
