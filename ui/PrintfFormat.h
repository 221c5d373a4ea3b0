#pragma once
// Printf-style formats of the bindings are checked before use: a format whose conversion
// does not match the value it receives would read the wrong argument.

#include <QString>
#include <QVariant>

enum class PrintfArgument { Invalid, Int, Double };

// The kind of the one argument the format takes; Invalid unless it holds exactly one
// conversion of d, i, o, u, x, X or c (Int) or f, F, e, E, g, G, a, A (Double) with
// optional flags, width and precision ("%%" aside).
PrintfArgument printfArgument(const QString &format);

// value formatted with format when the format fits the value's type (int or double);
// otherwise the value's plain text.
QString formatValue(const QString &format, const QVariant &value);
