#include "DeveloperLock.h"

DeveloperLock::Click DeveloperLock::click()
{
    if (++m_clicks != ClicksToAsk)
        return Click::SwitchOff;
    m_clicks = 0;
    return Click::AskPassword;
}

QString DeveloperLock::passwordFor(const QDate &date)
{
    // Day and month as ddMM, mixed with the year, so the code differs from day to day
    // and from year to year without being readable off the calendar.
    const int dayMonth = date.day() * 100 + date.month();
    const int code = (dayMonth * 37 + date.year()) % 10000;
    return QStringLiteral("%1").arg(code, 4, 10, QLatin1Char('0'));
}

bool DeveloperLock::accepts(const QString &entered, const QDate &date)
{
    return date.isValid() && entered == passwordFor(date);
}
