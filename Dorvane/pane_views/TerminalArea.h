#pragma once

#include "pane_model/PaneModel.h"

#include <QPointer>
#include <QWidget>

class InterfaceScale;
class QLabel;
class QToolButton;
class QVBoxLayout;
class TerminalResizeHandle;
class TerminalWidget;

// The terminal row of a pane: a resize handle above the terminal panel (a
// header with the word Terminal, the shell's title, Clear and close, above a
// view of the pane's shell). The shell belongs to the pane's session: hiding
// or destroying the area leaves it running, and each showing focuses the
// terminal. The panel is as high as the pane model's terminal height allows in
// the pane's height (setPaneHeight).
class TerminalArea : public QWidget
{
    Q_OBJECT
public:
    // The pane model's bounds, under the names this view uses.
    static constexpr double defaultPanelHeight = PaneModel::defaultTerminalHeight;
    static constexpr double minimumPanelHeight = PaneModel::minimumTerminalHeight;
    static constexpr double maximumPanelHeight = PaneModel::maximumTerminalHeight;

    TerminalArea(PaneModel &model, InterfaceScale &scale, QWidget *parent = nullptr);
    ~TerminalArea() override;

    // The pane's height in pixels; decides how tall the terminal may grow.
    void setPaneHeight(qreal height);
    // The tallest terminal (unscaled points) a pane `paneHeight` pixels high allows at `scale`.
    static double maximumHeight(qreal paneHeight, double scale);
    // The terminal font (points) for an interface scale: max(11 s, 6) to the nearest half point.
    static double fontSize(double scale);
    // The terminal's shown height in unscaled points.
    double shownHeight() const;

    TerminalWidget *terminalView() const;
    TerminalResizeHandle *resizeHandle() const { return m_handle; }
    QLabel *titleLabel() const { return m_title; }
    QToolButton *clearButton() const { return m_clear; }
    QToolButton *closeButton() const { return m_close; }

    // Clear: empties the scrollback, sends Control-L to the shell and focuses the terminal.
    void clear();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyScale();
    void updateHeight();
    void updateTitle();

    PaneModel &m_model;
    InterfaceScale &m_scale;
    qreal m_paneHeight = 0;

    TerminalResizeHandle *m_handle = nullptr;
    QWidget *m_panel = nullptr;
    QWidget *m_header = nullptr;
    QLabel *m_symbol = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_close = nullptr;
    QPointer<TerminalWidget> m_terminal;
};
