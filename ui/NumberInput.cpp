#include "NumberInput.h"

#include <QDoubleValidator>

QDoubleValidator *oneDecimalValidator(QObject *parent)
{
    auto *validator = new QDoubleValidator(-99999999, 99999999, 1, parent);
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    validator->setLocale(c);
    validator->setNotation(QDoubleValidator::StandardNotation);
    return validator;
}
