#pragma once

#include <QPointer>
#include <QWidget>

class InterfaceScale;
class PaneModel;
class QLabel;
class QSlider;

// The icon-size control of a pane's location bar (shown in grid mode): a small
// grid symbol, a slider and a large grid symbol in one row. The slider runs
// from 32 to 96 points in steps of 4 and writes each new value into the pane's
// grid icon size while it is dragged; it follows the pane's value when that
// changes elsewhere. The row reads as one control named "Icon Size" whose
// value is the size in points.
class GridIconSizeControl : public QWidget
{
    Q_OBJECT
public:
    GridIconSizeControl(PaneModel &pane, InterfaceScale &scale, QWidget *parent = nullptr);

    QSlider *slider() const { return m_slider; }
    // The value a slider position stands for: the nearest step of 4 from 32, within 32 ... 96.
    static int snapped(double size);
    // "54 points".
    static QString valueText(double size);

private:
    void applyScale();
    void showModelValue();

    PaneModel &m_pane;
    QPointer<InterfaceScale> m_scale;
    QLabel *m_small = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_large = nullptr;
};
