#pragma once

#include <QString>
#include <QWidget>

class QPainter;

// A key cap: one key combination ("F5", "Ctrl+Shift+B") drawn as a small
// rounded key. The static functions draw a cap anywhere (the shortcut guide
// and the function-key bar share them); the widget shows one cap.
//
// Metrics at scale 1: the text in an 11 px semibold font, 7 px of padding
// left and right, at least 24 px high, corner radius 5; a faint fill of the
// text colour behind it and a hairline in the separator colour around it.
class KeyCap : public QWidget
{
    Q_OBJECT
public:
    explicit KeyCap(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The cap's font for a widget at an interface scale.
    static QFont capFont(const QWidget *reference, qreal scale = 1.0);
    // The size a cap needs for the text.
    static QSizeF size(const QString &text, const QFont &font, qreal scale = 1.0);
    // Draws a cap filling `rect`, the text centred.
    static void paint(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                      const QPalette &palette, qreal scale = 1.0);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
};
