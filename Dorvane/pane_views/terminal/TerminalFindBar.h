#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QToolButton;

// The terminal's find bar: a search field with previous and next buttons,
// shown over the top right corner of the terminal. Return finds the previous
// (older) match, Shift+Return the next one, Esc closes the bar.
class TerminalFindBar : public QFrame
{
    Q_OBJECT
public:
    explicit TerminalFindBar(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    void focusField();
    void setNotFound(bool notFound);

Q_SIGNALS:
    // `backward`: towards older output.
    void findRequested(const QString &text, bool backward);
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_field;
    QLabel *m_status;
    QToolButton *m_previous;
    QToolButton *m_next;
    QToolButton *m_close;
};
