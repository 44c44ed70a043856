#pragma once

#include <QWidget>

class InterfaceScale;

// A small indeterminate progress indicator: a turning arc on a rounded,
// slightly translucent plate. It animates only while visible.
class BusyIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit BusyIndicator(InterfaceScale &scale, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    bool isAnimating() const { return m_timer != 0; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyScale();

    InterfaceScale &m_scale;
    int m_timer = 0;
    int m_angle = 0;
};
