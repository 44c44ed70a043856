#pragma once

#include "pane_model/PaneSide.h"

#include <QSizeF>
#include <QWidget>

#include <memory>

class AppState;
class InterfaceScale;
class OperationProgressOverlay;
class PaneView;
class QSplitter;
class QVBoxLayout;

// The main window's content, top to bottom: the top bar (the open-with bar),
// a divider, both panes side by side in a splitter, and the bottom bar (the
// function-key bar). It owns the effective interface scale that every view
// inside reads, gives the window its minimum size, shows the progress of the
// newest file operation in the top trailing corner, and runs the start-up
// task each time it comes on screen.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int smallestWidth = 640;
    static constexpr int smallestHeight = 430;

    explicit ContentView(AppState &state, QWidget *parent = nullptr);
    ~ContentView() override;

    InterfaceScale &scale() const { return *m_scale; }
    PaneView *pane(PaneSide side) const { return side == PaneSide::right ? m_right : m_left; }
    QSplitter *splitter() const { return m_splitter; }
    OperationProgressOverlay *progressOverlay() const { return m_progress; }

    void setTopBar(QWidget *bar);
    void setBottomBar(QWidget *bar);

    // The narrowest content: both panes' narrowest lists and the divider,
    // never below 640. `leftList` and `rightList` are unscaled.
    static int minimumContentWidth(double leftList, double rightList);
    // The scale the views use: the chosen scale, made smaller where the
    // content is smaller than that scale times its minimum size; never below
    // 0.1. A zero or negative size term is left out.
    static double effectiveScale(double chosen, const QSizeF &content, double leftList, double rightList);

    // The start-up task: the reopen handler, both listings, onboarding, focus
    // and the keyboard monitor. Runs on every non-spontaneous show.
    void runStartupTask();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void updateMetrics();
    void activeSideChanged();
    void focusActivePane();
    void setBar(QWidget *&slot, QWidget *bar, int index);

    struct Monitor;

    AppState &m_state;
    InterfaceScale *m_scale = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_topBar = nullptr;
    QWidget *m_topDivider = nullptr;
    QWidget *m_bottomBar = nullptr;
    QSplitter *m_splitter = nullptr;
    PaneView *m_left = nullptr;
    PaneView *m_right = nullptr;
    OperationProgressOverlay *m_progress = nullptr;
    std::unique_ptr<Monitor> m_monitor;
    PaneSide m_lastActiveSide = PaneSide::left;
};
