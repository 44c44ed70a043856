/*
 * Builds the modal confirmation before trashing: an optional warning symbol, a bold question
 * worded by title(), and Cancel and Move to Trash buttons wired to reject and accept. title() also
 * sets the window title, so both show the same count.
 */
#include "window/TrashConfirmationDialog.h"

#include "app/ShortcutText.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TrashConfirmationDialog::TrashConfirmationDialog(qsizetype itemCount, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("trashConfirmation"));
    setWindowTitle(title(itemCount));
    // Window modality blocks input only to the parent's window, not the whole application.
    setWindowModality(Qt::WindowModal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    const QIcon icon = SymbolIcon::icon(QStringLiteral("exclamationmark.triangle"));
    // The symbol icon may be missing; the row then holds only the question.
    if (!icon.isNull()) {
        auto *symbol = new QLabel(this);
        symbol->setPixmap(icon.pixmap(32, 32));
        row->addWidget(symbol, 0, Qt::AlignTop);
    }
    auto *text = new QLabel(title(itemCount), this);
    text->setObjectName(QStringLiteral("trashTitle"));
    text->setTextFormat(Qt::PlainText);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    // Stretch 1 gives the question all the spare width beside the symbol.
    row->addWidget(text, 1);
    layout->addLayout(row);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setControlTooltip(m_cancel, QStringLiteral("Cancel without moving anything"),
                      ShortcutText::text(ShortcutCommand::cancel));
    m_move = new QPushButton(QStringLiteral("Move to Trash"), this);
    setControlTooltip(m_move, QStringLiteral("Confirm moving the selected items to the Trash"));
    for (QPushButton *button : {m_cancel, m_move}) {
        // No default and no auto-default: QDialog presses neither on Return.
        button->setAutoDefault(false);
        button->setDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    // accept and reject set the dialog's result, which tells whether the move was confirmed.
    connect(m_move, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Space presses the focused button: start on the harmless one.
    m_cancel->setFocus(Qt::OtherFocusReason);
}

QString TrashConfirmationDialog::title(qsizetype itemCount)
{
    // The suffix is empty only when the count is exactly 1, so 0 reads as "items".
    return QStringLiteral("Move %1 item%2 to the Trash?")
        .arg(itemCount)
        .arg(itemCount == 1 ? QString() : QStringLiteral("s"));
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_TrashConfirmationDialog.cpp"
