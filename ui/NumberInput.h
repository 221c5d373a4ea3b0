#pragma once
// Number fields that read the same on every computer, whatever the system's locale: a point
// for the decimals, no group separators, no exponent.

class QDoubleValidator;
class QObject;

// -99999999 to 99999999 with at most one decimal (point numbers and their step).
QDoubleValidator *oneDecimalValidator(QObject *parent);
