/*
 * Builds and runs the settings window: one scrolling form of four group boxes whose controls write
 * straight to AppState or to a FolderAssociationService, and whose labels are redrawn by three
 * update methods whenever those objects signal. The constructor first fills any service the caller
 * left empty with the real one and creates the folder-association service, then builds the
 * widgets, adds the window keys, connects the signals and runs each update once, so build must
 * come before any update. The privacy actions keep two busy flags and an optional message, which
 * updatePrivacy turns into enabled buttons, a busy indicator and a message label. Each time the
 * window is shown, the folder-association service is asked to refresh.
 */
#include "window/SettingsWindow.h"

#include "app/AppState.h"
#include "app/InterfaceScale.h"
#include "app/OperationCenter.h"
#include "app/PrivacyAccessService.h"
#include "app/ShortcutText.h"
#include "pane_model/PaneModel.h"
#include "pane_views/BusyIndicator.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/FolderAccessText.h"
#include "pane_views/SymbolIcon.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Makes the secondary-coloured text used under the controls. Plain text shows a path or name with
// markup characters literally, word wrap lets long text grow downward in the fixed-width form, and
// the Minimum vertical policy keeps the layout from squeezing it below its wrapped height.
// Selectable labels are the message labels, whose text the user may copy.
QLabel *caption(const QString &text, QWidget *parent, bool selectable = false)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ViewMetrics::font(parent, 11, 1));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ViewPalette::secondaryText(pal));
    label->setPalette(pal);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

// Every button row uses the same 8-pixel spacing; callers add a stretch at the end so the buttons
// sit at the left.
QHBoxLayout *buttonRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    return row;
}

// Puts the title at the left and the value at the far right, with a stretch between. The value
// label is restyled here (plain text, secondary colour), so callers only create it.
QHBoxLayout *labelledRow(const QString &title, QLabel *value, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(title, parent);
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label);
    row->addStretch(1);
    value->setTextFormat(Qt::PlainText);
    QPalette pal = value->palette();
    pal.setColor(QPalette::WindowText, ViewPalette::secondaryText(pal));
    value->setPalette(pal);
    row->addWidget(value);
    return row;
}

} // namespace

// Static, so the text can be read without building a window; build puts it first in the privacy
// group.
QString SettingsWindow::privacyCaption()
{
    return QStringLiteral("Quillon reaches every folder that your user account's file permissions allow; nothing "
                          "asks for access separately and nothing is granted here. You can choose a folder to open "
                          "it in the active pane.");
}

// updateFolderViewer passes the service's current file-manager name on every refresh, so the
// caption follows the service's latest answer.
QString SettingsWindow::folderHandlingCaption(const QString &fileManagerName)
{
    return QStringLiteral("The change takes effect at once. It affects applications and terminal commands that ask "
                          "the desktop to open a folder, such as xdg-open. Showing a file in its folder, the desktop, "
                          "the trash and the file dialogs stay with %1.")
        .arg(fileManagerName);
}

QString SettingsWindow::accessMessage(const QString &path)
{
    // Nothing was granted: the folder was opened with the user's own permissions.
    return QStringLiteral("Opened %1 in the active pane.").arg(path);
}

// Delegates with an empty Services, so every service falls back to the real one in the other
// constructor.
SettingsWindow::SettingsWindow(AppState &state, QWidget *parent) : SettingsWindow(state, Services{}, parent) {}

// Qt::Window makes this a top-level window with its own frame even when a parent is given.
// m_fixedScale is an InterfaceScale owned by this window and handed to the busy indicators, so
// they do not follow the main window's scale.
SettingsWindow::SettingsWindow(AppState &state, Services services, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_state(state)
    , m_services(std::move(services))
    , m_fixedScale(new InterfaceScale(this))
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Quillon Settings"));
    // The size never changes; a taller form scrolls vertically inside it.
    setFixedSize(560, 560);
    // Each missing service is replaced by the real one, so later code calls them without checking
    // for empty functions. The real relaunch reports an error object; only its description is
    // kept, and nullopt means the relaunch started.
    if (!m_services.relaunch) {
        m_services.relaunch = []() -> std::optional<QString> {
            if (const auto error = PrivacyAccessService::relaunch(nullptr))
                return error->description;
            return std::nullopt;
        };
    }
    if (!m_services.quit)
        m_services.quit = [] { QCoreApplication::quit(); };
    if (!m_services.requestFolderAccess)
        m_services.requestFolderAccess = &PrivacyAccessService::requestFolderAccess;
    // Built on the supplied environment when there is one, otherwise on the user's desktop; either
    // way this window is its parent and owns it.
    m_folderAssociation = m_services.folderAssociation
        ? new FolderAssociationService(*m_services.folderAssociation, this)
        : new FolderAssociationService(this);
    // build must run before the connects and updates below, which use the widget pointers it sets.
    build();
    addWindowKeys();

    connect(&m_state, &AppState::interfaceScaleChanged, this, &SettingsWindow::updateScale);
    // The blocker stops setChecked from emitting toggled, which would write the same value
    // straight back to AppState.
    connect(&m_state, &AppState::automaticallyCalculateFolderSizesChanged, this, [this] {
        const QSignalBlocker blocker(m_folderSizes);
        m_folderSizes->setChecked(m_state.automaticallyCalculateFolderSizes());
    });
    // Any change of state, busy flag or message redraws the whole folder section.
    connect(m_folderAssociation, &FolderAssociationService::stateChanged, this, &SettingsWindow::updateFolderViewer);
    connect(m_folderAssociation, &FolderAssociationService::isWorkingChanged, this,
            &SettingsWindow::updateFolderViewer);
    connect(m_folderAssociation, &FolderAssociationService::messageChanged, this, &SettingsWindow::updateFolderViewer);
    // Run once so the labels show the current values before any signal arrives.
    updateScale();
    updateFolderViewer();
    updatePrivacy();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // A resizable widget takes the viewport's width, and with no horizontal scroll bar the
    // captions wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *form = new QWidget(scroll);
    scroll->setWidget(form);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(14);
    using C = ShortcutCommand;

    // Appearance.
    auto *appearance = new QGroupBox(QStringLiteral("Appearance"), form);
    auto *appearanceLayout = new QVBoxLayout(appearance);
    m_scaleValue = new QLabel(appearance);
    m_scaleValue->setObjectName(QStringLiteral("interfaceSizeValue"));
    // In a monospace font every digit has the same width, so the percentage does not jitter as it
    // changes.
    QFont digits = m_scaleValue->font();
    digits.setFamilies({QStringLiteral("monospace")});
    digits.setStyleHint(QFont::Monospace);
    m_scaleValue->setFont(digits);
    appearanceLayout->addLayout(labelledRow(QStringLiteral("Interface size"), m_scaleValue, appearance));
    auto *scaleButtons = buttonRow();
    m_smaller = new QPushButton(QStringLiteral("Smaller"), appearance);
    // Each tooltip names the key of the matching zoom command, the same key the main window uses.
    setControlTooltip(m_smaller, QStringLiteral("Make the main interface smaller"), ShortcutText::keyText(C::zoomOut));
    connect(m_smaller, &QPushButton::clicked, &m_state, &AppState::decreaseInterfaceScale);
    m_actualSize = new QPushButton(QStringLiteral("Actual Size"), appearance);
    setControlTooltip(m_actualSize, QStringLiteral("Reset the main interface to its default size"),
                      ShortcutText::keyText(C::actualSize));
    connect(m_actualSize, &QPushButton::clicked, &m_state, &AppState::resetInterfaceScale);
    m_larger = new QPushButton(QStringLiteral("Larger"), appearance);
    setControlTooltip(m_larger, QStringLiteral("Make the main interface larger"), ShortcutText::keyText(C::zoomIn));
    connect(m_larger, &QPushButton::clicked, &m_state, &AppState::increaseInterfaceScale);
    for (QPushButton *b : {m_smaller, m_actualSize, m_larger})
        scaleButtons->addWidget(b);
    scaleButtons->addStretch(1);
    appearanceLayout->addLayout(scaleButtons);
    layout->addWidget(appearance);

    // File listings.
    auto *listings = new QGroupBox(QStringLiteral("File Listings"), form);
    auto *listingsLayout = new QVBoxLayout(listings);
    m_folderSizes = new QCheckBox(QStringLiteral("Calculate folder sizes automatically"), listings);
    // Set before toggled is connected, so this initial value is not written back to AppState.
    m_folderSizes->setChecked(m_state.automaticallyCalculateFolderSizes());
    setControlTooltip(m_folderSizes, QStringLiteral("Calculate folder sizes automatically when a tab opens"));
    connect(m_folderSizes, &QCheckBox::toggled, &m_state, &AppState::setAutomaticallyCalculateFolderSizes);
    listingsLayout->addWidget(m_folderSizes);
    listingsLayout->addWidget(caption(QStringLiteral("Off by default. When enabled, folder sizes are calculated in the "
                                                     "background for each opened tab. Results are cached briefly for "
                                                     "faster revisits."),
                                      listings));
    layout->addWidget(listings);

    // Folder handling.
    auto *folders = new QGroupBox(QStringLiteral("Folder Handling"), form);
    auto *foldersLayout = new QVBoxLayout(folders);
    m_viewerName = new QLabel(folders);
    m_viewerName->setObjectName(QStringLiteral("currentFolderViewer"));
    foldersLayout->addLayout(labelledRow(QStringLiteral("Current folder viewer"), m_viewerName, folders));
    auto *viewerButtons = buttonRow();
    m_useQuillon = new QPushButton(QStringLiteral("Use Quillon"), folders);
    setControlTooltip(m_useQuillon, QStringLiteral("Use Quillon when the desktop opens folders"));
    connect(m_useQuillon, &QPushButton::clicked, m_folderAssociation, &FolderAssociationService::makeQuillonDefault);
    // No text yet: updateFolderViewer names the restore target on each refresh.
    m_restore = new QPushButton(folders);
    m_restore->setObjectName(QStringLiteral("restoreFileManager"));
    connect(m_restore, &QPushButton::clicked, m_folderAssociation, &FolderAssociationService::restoreFinder);
    m_folderBusy = new BusyIndicator(*m_fixedScale, folders);
    m_folderBusy->setVisible(false);
    viewerButtons->addWidget(m_useQuillon);
    viewerButtons->addWidget(m_restore);
    viewerButtons->addWidget(m_folderBusy);
    viewerButtons->addStretch(1);
    foldersLayout->addLayout(viewerButtons);
    m_folderCaption = caption(QString(), folders);
    foldersLayout->addWidget(m_folderCaption);
    // Icon and note share one row widget so the pair can be hidden together when the service has
    // no note.
    m_installationRow = new QWidget(folders);
    auto *noteRow = new QHBoxLayout(m_installationRow);
    noteRow->setContentsMargins(0, 0, 0, 0);
    auto *warning = new QLabel(m_installationRow);
    const QIcon warningIcon = SymbolIcon::icon(QStringLiteral("exclamationmark.triangle"));
    // When the icon cannot be found the label stays empty rather than holding a null pixmap.
    if (!warningIcon.isNull())
        warning->setPixmap(warningIcon.pixmap(14, 14));
    m_installationNote = caption(QString(), m_installationRow);
    QPalette orange = m_installationNote->palette();
    orange.setColor(QPalette::WindowText, QColor(0xe6, 0x61, 0x00));
    m_installationNote->setPalette(orange);
    // AlignTop keeps the icon beside the first line when the note wraps; stretch 1 gives the note
    // the remaining width.
    noteRow->addWidget(warning, 0, Qt::AlignTop);
    noteRow->addWidget(m_installationNote, 1);
    foldersLayout->addWidget(m_installationRow);
    m_folderMessage = caption(QString(), folders, true);
    m_folderMessage->setObjectName(QStringLiteral("folderViewerMessage"));
    foldersLayout->addWidget(m_folderMessage);
    layout->addWidget(folders);

    // Privacy access.
    auto *privacy = new QGroupBox(QStringLiteral("Privacy Access"), form);
    auto *privacyLayout = new QVBoxLayout(privacy);
    privacyLayout->addWidget(caption(privacyCaption(), privacy));
    privacyLayout->addWidget(caption(FolderAccessText::steps(), privacy));
    auto *privacyButtons = buttonRow();
    // The ellipsis marks a button that opens a chooser before acting.
    m_allowFolder = new QPushButton(QStringLiteral("Allow a Folder\u2026"), privacy);
    setControlTooltip(m_allowFolder, QStringLiteral("Choose a folder Quillon may access"));
    connect(m_allowFolder, &QPushButton::clicked, this, &SettingsWindow::requestFolderAccess);
    m_relaunch = new QPushButton(QStringLiteral("Relaunch Quillon"), privacy);
    setControlTooltip(m_relaunch, QStringLiteral("Quit and reopen Quillon"));
    connect(m_relaunch, &QPushButton::clicked, this, &SettingsWindow::relaunch);
    m_privacyBusy = new BusyIndicator(*m_fixedScale, privacy);
    m_privacyBusy->setVisible(false);
    privacyButtons->addWidget(m_allowFolder);
    privacyButtons->addWidget(m_relaunch);
    privacyButtons->addWidget(m_privacyBusy);
    privacyButtons->addStretch(1);
    privacyLayout->addLayout(privacyButtons);
    m_privacyLabel = caption(QString(), privacy, true);
    m_privacyLabel->setObjectName(QStringLiteral("privacyMessage"));
    privacyLayout->addWidget(m_privacyLabel);
    layout->addWidget(privacy);
    // Pushes the groups to the top when the viewport is taller than the form.
    layout->addStretch(1);
}

// findChildren searches recursively, so buttons inside the group boxes are found. The match is on
// the exact current text, so the restore button is found only by whatever label updateFolderViewer
// last gave it; returns nullptr when nothing matches.
QPushButton *SettingsWindow::button(const QString &title) const
{
    for (QPushButton *b : findChildren<QPushButton *>()) {
        if (b->text() == title)
            return b;
    }
    return nullptr;
}

void SettingsWindow::addWindowKeys()
{
    // The menu bar's keys belong to the main window, so this window brings
    // the desktop's own: Esc and Ctrl+W close it, and Quit quits from here
    // too, as it does from the menu.
    QList<QKeySequence> closing{QKeySequence(Qt::Key_Escape)};
    // The platform's standard close keys, which may be several sequences.
    closing.append(QKeySequence::keyBindings(QKeySequence::Close));
    // Sequences already in the list are skipped: two QShortcuts on the same sequence in one window
    // are ambiguous, and neither would emit activated.
    for (const QKeySequence &sequence : ShortcutText::sequences(ShortcutCommand::closeTab)) {
        if (!closing.contains(sequence))
            closing.append(sequence);
    }
    // std::as_const keeps the range-for from detaching the list.
    for (const QKeySequence &sequence : std::as_const(closing)) {
        auto *shortcut = new QShortcut(sequence, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    for (const QKeySequence &sequence : ShortcutText::sequences(ShortcutCommand::quit)) {
        auto *shortcut = new QShortcut(sequence, this);
        // Goes through the service so a test can substitute its own quit.
        connect(shortcut, &QShortcut::activated, this, [this] { m_services.quit(); });
    }
}

void SettingsWindow::showEvent(QShowEvent *event)
{
    // The base call comes first; refresh may then emit stateChanged, which runs
    // updateFolderViewer.
    QWidget::showEvent(event);
    // Each time the window comes on screen the folder viewer is read afresh.
    m_folderAssociation->refresh();
}

void SettingsWindow::updateScale()
{
    // A percentage of 125 shows as "125%".
    m_scaleValue->setText(QString::number(m_state.interfaceScalePercentage()) + QLatin1Char('%'));
    m_smaller->setEnabled(m_state.canDecreaseInterfaceScale());
    m_actualSize->setEnabled(m_state.canResetInterfaceScale());
    m_larger->setEnabled(m_state.canIncreaseInterfaceScale());
}

void SettingsWindow::updateFolderViewer()
{
    FolderAssociationService &service = *m_folderAssociation;
    const QString fileManager = service.systemFileManagerName();
    m_viewerName->setText(service.currentHandlerName());
    // Enabled only when the application is not already the default, the service is idle and it
    // reports that it can take the role.
    m_useQuillon->setEnabled(!service.isQuillonDefault() && !service.isWorking() && service.canMakeQuillonDefault());
    // "Restore Files": what giving the role back restores, by its name (the
    // desktop's own file manager, or the user's own earlier choice).
    const QString target = service.restoreTargetName();
    // When the service knows no particular target it returns the fallback name, and the button
    // gets a generic label instead.
    const bool known = target != FolderAssociationService::systemFileManagerFallbackName();
    m_restore->setText(
        known ? QStringLiteral("Restore %1").arg(QString(target).replace(QLatin1Char('&'), QStringLiteral("&&")))
              : QStringLiteral("Restore the System File Manager"));
    setControlTooltip(m_restore, QStringLiteral("Restore %1 as the default folder viewer").arg(target));
    // Disabled while isFinderDefault reports true or while the service is working.
    m_restore->setEnabled(!service.isFinderDefault() && !service.isWorking());
    m_folderBusy->setVisible(service.isWorking());
    m_folderCaption->setText(folderHandlingCaption(fileManager));
    const std::optional<QString> note = service.installationNote();
    // The text is cleared as well as the row hidden, so a note that has gone leaves no stale text
    // behind.
    m_installationRow->setVisible(note.has_value());
    m_installationNote->setText(note.value_or(QString()));
    m_folderMessage->setVisible(service.message().has_value());
    m_folderMessage->setText(service.message().value_or(QString()));
}

void SettingsWindow::updatePrivacy()
{
    // Each flag disables only its own button; the busy indicator shows while either action runs.
    m_allowFolder->setEnabled(!m_isRequestingFolderAccess);
    m_relaunch->setEnabled(!m_isRelaunching);
    m_privacyBusy->setVisible(m_isRelaunching || m_isRequestingFolderAccess);
    m_privacyLabel->setVisible(m_privacyMessage.has_value());
    m_privacyLabel->setText(m_privacyMessage.value_or(QString()));
}

void SettingsWindow::setPrivacyMessage(const std::optional<QString> &message)
{
    // Every message change goes through here so the label always matches the stored message.
    m_privacyMessage = message;
    updatePrivacy();
}

void SettingsWindow::requestFolderAccess()
{
    // A second click while the chooser is open does nothing.
    if (m_isRequestingFolderAccess)
        return;
    m_isRequestingFolderAccess = true;
    setPrivacyMessage(std::nullopt);
    // The callback may run after this window has been destroyed; the QPointer turns null then and
    // the callback returns without touching anything.
    QPointer<SettingsWindow> self(this);
    m_services.requestFolderAccess(QDir::homePath(), this, [self](std::optional<QString> folder) {
        if (!self)
            return;
        // On cancel only the busy flag is reset and no message appears. On a choice the active
        // pane, if there is one, opens the folder and the message names it; the message is set
        // directly because updatePrivacy follows once for both cases.
        if (folder) {
            if (PaneModel *pane = self->m_state.activePane())
                pane->navigate(*folder, true, std::nullopt);
            self->m_privacyMessage = accessMessage(*folder);
        }
        self->m_isRequestingFolderAccess = false;
        self->updatePrivacy();
    });
}

void SettingsWindow::relaunch()
{
    // Ignores clicks once a relaunch has started.
    if (m_isRelaunching)
        return;
    // Quitting stops a running copy or move at its next item; the user says
    // when, not a relaunch.
    if (!m_state.operationCenter()->activeOperations().isEmpty()) {
        setPrivacyMessage(QStringLiteral("File operations are still running. Relaunch once they have finished."));
        return;
    }
    // The flag is set before the call so the update inside setPrivacyMessage already shows the
    // button disabled and the indicator busy. On failure the flag is reset and the failure text
    // shown, so the user can try again.
    m_isRelaunching = true;
    setPrivacyMessage(std::nullopt);
    if (const std::optional<QString> failure = m_services.relaunch()) {
        m_isRelaunching = false;
        setPrivacyMessage(*failure);
        return;
    }
    // Started: this instance is quitting; the button stays disabled.
    updatePrivacy();
}
