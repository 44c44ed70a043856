#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class AppState;
class FunctionKeyCap;
class InterfaceScale;
class PaneModel;

// The bar along the bottom of the main window: ten key caps that reach with
// the mouse what the function keys and Ctrl shortcuts reach from the
// keyboard. Each cap shows its key and a title and carries a help text that
// ends with the key. The caps are never disabled and take no focus; the
// commands decide what an empty selection means.
//
// Two caps light up: the favourite cap while the active folder is a
// favourite, the terminal cap while the active pane's terminal is shown. The
// bar follows the narrow change signals of the state and the active pane,
// never the catch-all AppState::changed().
class FunctionKeyBar : public QWidget
{
    Q_OBJECT
public:
    FunctionKeyBar(AppState &state, InterfaceScale &scale, QWidget *parent = nullptr);

    // Leading to trailing.
    QList<FunctionKeyCap *> caps() const { return m_caps; }
    FunctionKeyCap *favoriteCap() const { return m_caps.value(0); }
    FunctionKeyCap *terminalCap() const { return m_caps.value(9); }

    // The favourite cap's texts for both states.
    static QString favoriteTitle(bool isFavorite);
    static QString favoriteHelp(bool isFavorite);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void addCap(const QString &key, const QString &title, const QString &help, std::function<void()> action);
    void bindActivePane();
    void refreshLitCaps();
    void applyScale();

    AppState &m_state;
    InterfaceScale &m_scale;
    QList<FunctionKeyCap *> m_caps;
    QPointer<PaneModel> m_pane;
    QList<QMetaObject::Connection> m_paneConnections;
};

// One cap of the bar: a flat button painted as a key text and a title in a
// rounded frame, blue while lit. A click remembers the modifiers it carried.
class FunctionKeyCap : public QWidget
{
    Q_OBJECT
public:
    FunctionKeyCap(const QString &key, const QString &title, qreal scale, QWidget *parent = nullptr);

    QString key() const { return m_key; }
    QString title() const { return m_title; }
    bool isLit() const { return m_lit; }
    // The favourite cap draws a star before its key.
    void setStar(bool hasStar);
    void setTitle(const QString &title);
    void setLit(bool lit);
    void setScale(qreal scale);
    // The modifiers of the click being handled.
    Qt::KeyboardModifiers clickModifiers() const { return m_clickModifiers; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static QColor litColor();

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont keyFont() const;
    QFont titleFont() const;

    QString m_key;
    QString m_title;
    bool m_lit = false;
    bool m_star = false;
    bool m_pressed = false;
    qreal m_scale = 1.0;
    Qt::KeyboardModifiers m_clickModifiers;
};
