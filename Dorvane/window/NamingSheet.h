#pragma once

#include "app/NamingPrompt.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
class QLabel;
class WrappedTextLabel;

// Asks for one name: a new folder's or an item's new name. It shows the
// prompt's texts, hands the typed text over unchanged and closes; checking
// the name is the caller's. Fixed sizes, not scaled.
class NamingSheet : public QDialog
{
    Q_OBJECT
public:
    using Submit = std::function<void(const QString &name)>;

    NamingSheet(const NamingPrompt &prompt, Submit submit, QWidget *parent = nullptr);

    const NamingPrompt &prompt() const { return m_prompt; }
    QLineEdit *field() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    WrappedTextLabel *messageLabel() const { return m_message; }

    // Submits the field's text, then closes.
    void save();

private:
    NamingPrompt m_prompt;
    Submit m_submit;
    QLineEdit *m_field = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    WrappedTextLabel *m_message = nullptr;
    bool m_saved = false;
};
