#include "window/NamingSheet.h"

#include "app/ShortcutText.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/ViewPalette.h"
#include "window/WrappedTextLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int sheetWidth = 430;
constexpr int padding = 20;
constexpr int spacing = 14;
constexpr int messageLines = 2;

} // namespace

NamingSheet::NamingSheet(const NamingPrompt &prompt, Submit submit, QWidget *parent)
    : QDialog(parent)
    , m_prompt(prompt)
    , m_submit(std::move(submit))
{
    setObjectName(QStringLiteral("namingSheet"));
    setWindowTitle(prompt.title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);

    auto *title = new QLabel(prompt.title, this);
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);

    // At most two lines; a folder path too long for them keeps its start and
    // its end around "…" rather than being cut at the sheet's edge.
    m_message = new WrappedTextLabel(prompt.message, messageLines, this);
    QFont caption = m_message->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    m_message->setFont(caption);
    QPalette secondary = m_message->palette();
    secondary.setColor(QPalette::WindowText, ViewPalette::secondaryText(palette()));
    m_message->setPalette(secondary);
    m_message->setVisible(!prompt.message.isEmpty());
    layout->addWidget(m_message);

    m_field = new QLineEdit(prompt.initialValue, this);
    m_field->setPlaceholderText(QStringLiteral("Name"));
    setControlTooltip(m_field, QStringLiteral("Enter the new name"), ShortcutText::text(ShortcutCommand::saveName));
    layout->addWidget(m_field);
    m_field->selectAll();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    setControlTooltip(m_cancel, QStringLiteral("Cancel without saving"), ShortcutText::text(ShortcutCommand::cancel));
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    // Return anywhere in the sheet presses the default button; the field's
    // own Return is not connected as well, so one Return saves once.
    m_save->setDefault(true);
    setControlTooltip(m_save, QStringLiteral("Save the new name"), ShortcutText::text(ShortcutCommand::confirm));
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    connect(m_save, &QPushButton::clicked, this, &NamingSheet::save);
    // Esc reaches reject() through QDialog.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void NamingSheet::save()
{
    if (m_saved)
        return;
    m_saved = true;
    if (m_submit)
        m_submit(m_field->text());
    accept();
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_NamingSheet.cpp"
