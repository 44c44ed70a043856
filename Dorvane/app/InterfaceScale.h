#pragma once

#include <QObject>

class QWidget;

// The interface scale that the main window hands to the views below it. The
// main window owns one InterfaceScale, sets the effective scale on it and
// installs it on its content widget; a view reads the scale of the nearest
// enclosing widget that has one installed (1.0 when none does, as for the
// sheets and the settings window) and multiplies its own metrics by it.
// Sizes that models keep (column widths, grid icon size, terminal height)
// stay unscaled and are multiplied when drawn.
//
// The user's chosen scale lies on whole tenths from 0.7 to 1.5; normalized()
// is the one rule that brings any requested value there.
class InterfaceScale : public QObject
{
    Q_OBJECT
public:
    static constexpr double defaultValue = 1.0;
    static constexpr double minimum = 0.7;
    static constexpr double maximum = 1.5;
    static constexpr double step = 0.1;

    // The requested value rounded to the nearest tenth (halves away from
    // zero) and limited to minimum ... maximum. The result is the number of
    // tenths divided by 10.0, so 0.7, 1.0 and 1.5 compare exactly equal to
    // their literals. A value that is not finite gives defaultValue.
    static double normalized(double requested);
    // The scale as a whole percentage, halves away from zero: 70 ... 150.
    static int percentage(double scale);

    explicit InterfaceScale(QObject *parent = nullptr);

    double value() const { return m_value; }
    // Announces valueChanged only when the number changes.
    void setValue(double value);

    // Makes `scale` the value read inside `widget` and everything below it.
    // The widget does not take ownership.
    static void install(QWidget *widget, InterfaceScale *scale);
    // The scale installed on the nearest enclosing widget, or none.
    static InterfaceScale *provider(const QWidget *widget);
    // The value a view inside `widget` reads: its provider's, else defaultValue.
    static double of(const QWidget *widget);

Q_SIGNALS:
    void valueChanged(double value);

private:
    double m_value = defaultValue;
};
