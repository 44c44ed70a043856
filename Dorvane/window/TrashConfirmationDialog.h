#pragma once

#include <QDialog>

class QPushButton;

// Asks before items go to the Trash. Neither button is a default button:
// Return does nothing, so a key pressed out of habit trashes nothing; Esc
// and "Cancel" reject.
class TrashConfirmationDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TrashConfirmationDialog(qsizetype itemCount, QWidget *parent = nullptr);

    // "Move 1 item to the Trash?", "Move 3 items to the Trash?".
    static QString title(qsizetype itemCount);

    QPushButton *moveButton() const { return m_move; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QPushButton *m_move = nullptr;
    QPushButton *m_cancel = nullptr;
};
