#pragma once

#include <QWidget>

class InterfaceScale;
class PaneModel;
class QLabel;
class QHBoxLayout;

// The pane's bottom line: file and folder counts of the listing on the left,
// the selection's count and size on the right.
class PaneStatusLine : public QWidget
{
    Q_OBJECT
public:
    PaneStatusLine(PaneModel &model, InterfaceScale &scale, QWidget *parent = nullptr);

    QString countsText() const;
    QString selectionText() const; // empty while nothing is selected

    static QString countsText(qsizetype files, qsizetype folders);
    static QString selectionText(qsizetype count, qint64 bytes);

private:
    void updateCounts();
    void updateSelection();
    void applyScale();

    PaneModel &m_model;
    InterfaceScale &m_scale;
    QHBoxLayout *m_layout = nullptr;
    QLabel *m_counts = nullptr;
    QLabel *m_selection = nullptr;
};
