/*
 * Classifies a printf-style format by the single argument it would consume. A value is formatted
 * with it only when that argument's type matches the value's, so QString::asprintf is never handed
 * an argument of another type; any other case falls back to the value's own text.
 */
#include "PrintfFormat.h"

#include "NumberInput.h"

PrintfArgument printfArgument(const QString &format)
{
    if (format == QLatin1String(OneDecimalFormat))
        return PrintfArgument::Double;
    const QByteArray bytes = format.toUtf8();
    PrintfArgument found = PrintfArgument::Invalid;
    int conversions = 0;
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) != '%')
            continue;
        // Steps past the '%'; a second '%' is a literal percent sign, not a conversion, so "%%"
        // alone gives Invalid.
        ++i;
        if (i < bytes.size() && bytes.at(i) == '%')
            continue;
        while (i < bytes.size() && QByteArray("-+ #0").contains(bytes.at(i)))
            ++i;
        while (i < bytes.size() && bytes.at(i) >= '0' && bytes.at(i) <= '9')
            ++i;
        if (i < bytes.size() && bytes.at(i) == '.') {
            ++i;
            while (i < bytes.size() && bytes.at(i) >= '0' && bytes.at(i) <= '9')
                ++i;
        }
        if (i >= bytes.size())
            return PrintfArgument::Invalid;
        const char conversion = bytes.at(i);
        if (QByteArray("diouxXc").contains(conversion))
            found = PrintfArgument::Int;
        else if (QByteArray("fFeEgGaA").contains(conversion))
            found = PrintfArgument::Double;
        else
            return PrintfArgument::Invalid; // length modifiers, '*', %s, %n ...
        ++conversions;
    }
    // "%.2f V" gives Double; "%d of %d" has two conversions and gives Invalid, as one value cannot
    // feed both.
    return conversions == 1 ? found : PrintfArgument::Invalid;
}

QString formatValue(const QString &format, const QVariant &value)
{
    if (!format.isEmpty()) {
        const PrintfArgument kind = printfArgument(format);
        const QByteArray bytes = format.toUtf8();
        if (kind == PrintfArgument::Int && value.type() == QVariant::Int)
            return QString::asprintf(bytes.constData(), value.toInt());
        if (kind == PrintfArgument::Double && value.type() == QVariant::Double) {
            // The program's own format name is not a printf format and must not reach asprintf.
            if (format == QLatin1String(OneDecimalFormat))
                return oneDecimalText(value.toDouble());
            return QString::asprintf(bytes.constData(), value.toDouble());
        }
    }
    return value.toString();
}
