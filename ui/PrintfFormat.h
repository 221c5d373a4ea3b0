#pragma once
// Printf-style formats of the bindings are checked before use: a format whose conversion
// does not match the value it receives would read the wrong argument.

#include <QString>
#include <QVariant>

enum class PrintfArgument { Invalid, Int, Double };

// Besides printf formats, the program's own format of point numbers and their step: a double
// shown by oneDecimalText (NumberInput.h).
constexpr const char *OneDecimalFormat = "oneDecimal";

// The kind of the one argument the format takes; Invalid unless it holds exactly one
// conversion of d, i, o, u, x, X or c (Int) or f, F, e, E, g, G, a, A (Double) with
// optional flags, width and precision ("%%" aside). OneDecimalFormat takes a Double.
PrintfArgument printfArgument(const QString &format);

// value formatted with format when the format fits the value's type (int or double);
// otherwise the value's plain text.
QString formatValue(const QString &format, const QVariant &value);
