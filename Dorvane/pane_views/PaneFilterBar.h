#pragma once

#include <QWidget>

class InterfaceScale;
class PaneModel;
class QLabel;
class QLineEdit;
class QToolButton;
class QHBoxLayout;

// The filename-filter row of a pane: the filter symbol, the field bound to
// the model's filter query, the match count and a clear button. The pane
// shows it only while the query is not empty.
class PaneFilterBar : public QWidget
{
    Q_OBJECT
public:
    PaneFilterBar(PaneModel &model, InterfaceScale &scale, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QString matchCountText() const;

    // "1 match", "0 matches", "12 matches".
    static QString matchCountText(qsizetype count);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void syncQuery();
    void syncCount();
    void applyScale();

    PaneModel &m_model;
    InterfaceScale &m_scale;
    QHBoxLayout *m_layout = nullptr;
    QLabel *m_symbol = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_clear = nullptr;
};
