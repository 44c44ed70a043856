#pragma once

#include <QWidget>

class InterfaceScale;
class OperationCenter;
class QHBoxLayout;
class QLabel;
class QProgressBar;

// The progress of the newest unfinished file operation, on a rounded plate
// in the window's top trailing corner. Hidden while nothing runs.
class OperationProgressOverlay : public QWidget
{
    Q_OBJECT
public:
    OperationProgressOverlay(OperationCenter &center, InterfaceScale &scale, QWidget *parent = nullptr);

    QString text() const;
    int value() const;
    int maximum() const;
    // Where the overlay goes inside a parent of `parentSize`.
    QRect placement(const QSize &parentSize) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void applyScale();

    OperationCenter &m_center;
    InterfaceScale &m_scale;
    QHBoxLayout *m_layout = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_label = nullptr;
};
