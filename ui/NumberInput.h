#pragma once
// Number fields that read the same on every computer, whatever the system's locale: a point
// for the decimals, no group separators, no exponent.

class QDoubleValidator;
class QObject;

#include <QString>

// -99999999 to 99999999 with at most one decimal (point numbers and their step).
QDoubleValidator *oneDecimalValidator(QObject *parent);

// A value as such a field shows it: the shortest text with at most one decimal that stands
// for it ("7", "10", "12.5", "1234567.5"), also where binary arithmetic left it a hair off
// (1 + 0.1 + 0.1 + 0.1 shows "1.3"). A value with more decimals keeps them all ("12.25"): the
// field, which takes one decimal, then writes nothing back until the operator types a
// number, so no value is rounded on its way through it.
QString oneDecimalText(double value);
