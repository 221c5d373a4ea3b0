#pragma once
// The logo button's lock on developer mode: every click that is not the seventh switches
// developer mode off, the seventh asks for a four-digit code that changes every day.

#include <QDate>
#include <QString>

class DeveloperLock
{
public:
    static constexpr int ClicksToAsk = 7;

    enum class Click { SwitchOff, AskPassword };

    // Counts one click; the seventh starts the count again.
    Click click();
    int clicks() const { return m_clicks; }

    // The code accepted on `date`.
    static QString passwordFor(const QDate &date);
    static bool accepts(const QString &entered, const QDate &date = QDate::currentDate());

private:
    int m_clicks = 0;
};
