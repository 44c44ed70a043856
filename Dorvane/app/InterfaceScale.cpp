#include "app/InterfaceScale.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace {

constexpr char scaleProperty[] = "quillonInterfaceScale";

} // namespace

double InterfaceScale::normalized(double requested)
{
    if (!std::isfinite(requested))
        return defaultValue;
    // Whole tenths first, divided by 10.0 at the end: q * 0.1 would give
    // 0.7000000000000001 for seven tenths and leave that above the minimum.
    const double tenths = std::round(requested / step);
    double result = tenths / 10.0;
    if (result <= minimum)
        result = minimum;
    if (result > maximum)
        result = maximum;
    return result;
}

int InterfaceScale::percentage(double scale)
{
    if (!std::isfinite(scale))
        return 100;
    return int(std::round(scale * 100.0));
}

InterfaceScale::InterfaceScale(QObject *parent) : QObject(parent) {}

void InterfaceScale::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged(m_value);
}

void InterfaceScale::install(QWidget *widget, InterfaceScale *scale)
{
    if (widget)
        widget->setProperty(scaleProperty, QVariant::fromValue(QPointer<QObject>(scale)));
}

InterfaceScale *InterfaceScale::provider(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant stored = w->property(scaleProperty);
        if (!stored.isValid())
            continue;
        if (auto *scale = qobject_cast<InterfaceScale *>(stored.value<QPointer<QObject>>().data()))
            return scale;
    }
    return nullptr;
}

double InterfaceScale::of(const QWidget *widget)
{
    const InterfaceScale *scale = provider(widget);
    return scale ? scale->value() : defaultValue;
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_InterfaceScale.cpp"
