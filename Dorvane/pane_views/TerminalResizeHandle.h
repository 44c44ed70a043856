#pragma once

#include <QWidget>

#include <functional>

class InterfaceScale;
class PaneModel;

// The thin bar above a pane's terminal: dragged up or down it changes the
// terminal's height, a double-click resets it. Heights are the pane model's,
// in unscaled points; `maximum` gives the tallest the pane allows. For
// assistive technology it is one adjustable element ("Resize terminal"): its
// value is the shown height, and each step adds or takes 20 points.
class TerminalResizeHandle : public QWidget
{
    Q_OBJECT
public:
    TerminalResizeHandle(PaneModel &model, InterfaceScale &scale, std::function<double()> maximum,
                         std::function<double()> shownHeight, QWidget *parent = nullptr);

    bool isResizing() const { return m_resizing; }
    bool isActive() const { return m_resizing || m_hovering; }

    // A drag step: the terminal becomes the height at the drag's start minus
    // the vertical distance (pixels, global) divided by the scale.
    void beginDrag(qreal globalY);
    void dragTo(qreal globalY);
    void endDrag();
    void resetHeight();
    // The terminal's shown height (unscaled points), and a change of it by
    // `points` within the pane's maximum: the accessible adjustment.
    double shownHeight() const;
    void adjustHeight(double points);

    static constexpr double accessibilityStep = 20; // unscaled points

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    PaneModel &m_model;
    InterfaceScale &m_scale;
    std::function<double()> m_maximum;
    std::function<double()> m_shownHeight;
    bool m_resizing = false;
    bool m_hovering = false;
    bool m_pressed = false;
    qreal m_startY = 0;
    double m_startHeight = 0; // set by beginDrag
};
