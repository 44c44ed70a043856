/*
 * Builds the find bar's field, status label and three buttons, and turns typing, button clicks,
 * and Return or Esc in the field into findRequested and closeRequested signals; the owner reports
 * the result back through setNotFound.
 */
#include "pane_views/terminal/TerminalFindBar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

TerminalFindBar::TerminalFindBar(QWidget *parent)
    : QFrame(parent)
    , m_field(new QLineEdit(this))
    , m_status(new QLabel(this))
    , m_previous(new QToolButton(this))
    , m_next(new QToolButton(this))
    , m_close(new QToolButton(this))
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    m_field->setPlaceholderText(tr("Find"));
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);
    m_status->setTextFormat(Qt::PlainText);

    // Themes without the icon get a text label instead; NoFocus keeps keyboard focus in the field
    // when a button is clicked.
    auto setUp = [](QToolButton *button, const char *iconName, const QString &text) {
        button->setIcon(QIcon::fromTheme(QString::fromLatin1(iconName)));
        if (button->icon().isNull())
            button->setText(text);
        button->setToolTip(text);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
    };
    setUp(m_previous, "go-up-symbolic", tr("Previous"));
    setUp(m_next, "go-down-symbolic", tr("Next"));
    setUp(m_close, "window-close-symbolic", tr("Close"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_status);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(m_close);

    // Each edit clears the old status and searches backward as the user types; clearing the field
    // sends no request.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        setNotFound(false);
        if (!text.isEmpty())
            Q_EMIT findRequested(text, true);
    });
    connect(m_previous, &QToolButton::clicked, this, [this] { Q_EMIT findRequested(m_field->text(), true); });
    connect(m_next, &QToolButton::clicked, this, [this] { Q_EMIT findRequested(m_field->text(), false); });
    connect(m_close, &QToolButton::clicked, this, &TerminalFindBar::closeRequested);
}

QString TerminalFindBar::text() const
{
    return m_field->text();
}

void TerminalFindBar::setText(const QString &text)
{
    m_field->setText(text);
}

void TerminalFindBar::focusField()
{
    // selectAll lets a new search replace the previous text with a single keystroke.
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void TerminalFindBar::setNotFound(bool notFound)
{
    m_status->setText(notFound ? tr("Not found") : QString());
}

bool TerminalFindBar::eventFilter(QObject *watched, QEvent *event)
{
    // ShortcutOverride is accepted too, so window shortcuts on Return or Esc do not take the key
    // before the field's KeyPress arrives; only the KeyPress acts.
    if (watched == m_field && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (isReturn || key->key() == Qt::Key_Escape) {
            event->accept();
            // Shift flips the direction: Return searches backward and Shift+Return forward; Return
            // in an empty field is consumed without a search.
            if (event->type() == QEvent::KeyPress) {
                if (key->key() == Qt::Key_Escape)
                    Q_EMIT closeRequested();
                else if (!m_field->text().isEmpty())
                    Q_EMIT findRequested(m_field->text(), !(key->modifiers() & Qt::ShiftModifier));
            }
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
