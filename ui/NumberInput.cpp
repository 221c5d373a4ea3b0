#include "NumberInput.h"

#include <QDoubleValidator>

#include <algorithm>
#include <cmath>

QDoubleValidator *oneDecimalValidator(QObject *parent)
{
    auto *validator = new QDoubleValidator(-99999999, 99999999, 1, parent);
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    validator->setLocale(c);
    validator->setNotation(QDoubleValidator::StandardNotation);
    return validator;
}

QString oneDecimalText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    const QString near = QString::number(value, 'f', 1);  // C locale: a point, no groups
    // Sums of one-decimal numbers up to 1e8 drift by a few thousand units in the last place at
    // most: 1e-12 of the value, and 1e-9 where a sum cancels to about 0 (-0.3 + 3 x 0.1).
    const double drift = std::max(1e-9, std::abs(value) * 1e-12);
    if (std::abs(value - near.toDouble()) > drift)
        return QString::number(value, 'f', QLocale::FloatingPointShortest);
    QString text = near;
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}
