#pragma once

#include <QPoint>
#include <QUuid>
#include <QWidget>

class QLabel;
class QToolButton;
class TabStrip;

// One tab of a strip: icon, title and (with two or more tabs) a close button.
class TabButton : public QWidget
{
    Q_OBJECT
public:
    // The tab's height in unscaled points (the strip is this high plus its padding).
    static constexpr qreal designHeight = 21;

    TabButton(TabStrip &strip, const QUuid &id, QWidget *parent);

    QUuid id() const { return m_id; }
    // The title as the tab shows it (see oneLineTitle).
    QString title() const;
    // A title on one line: line and paragraph breaks and the other control
    // characters show as a blank, the rule the path field (a QLineEdit)
    // shows a path by, so a folder name holding a newline reads the same in
    // both.
    static QString oneLineTitle(QString title);
    bool isActive() const { return m_active; }
    QToolButton *closeButton() const { return m_close; }
    // Whether a drag may start from this tab (not the pane's first tab).
    bool isMovable() const;

    void refresh(bool active, bool closable, bool movable, const QString &title, bool searchResults);
    // A tab keeps its whole label: when the tabs do not fit, the strip scrolls.
    QSize minimumSizeHint() const override { return sizeHint(); }
    void applyScale(double scale);
    // Starts the drag of this tab; returns after the drop (or the cancel).
    void startDrag();

    // Test seam: counts drags started from tabs.
    static int dragsStarted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The folder symbol, or the magnifying glass on a search-results tab.
    void showIcon();

    TabStrip &m_strip;
    QUuid m_id;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_close = nullptr;
    bool m_active = false;
    bool m_movable = false;
    bool m_pressed = false;
    bool m_searchResults = false;
    QPoint m_pressPos;
    double m_scale = 1.0;
};
