#pragma once

#include <QWidget>

// A plain widget filled with the control background colour
// (ViewPalette::controlBackground), read from its palette at each paint so it
// follows a theme change: the backdrop of the pane's bars (the tab strip's
// content, the terminal's header).
class ControlBackground : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};
