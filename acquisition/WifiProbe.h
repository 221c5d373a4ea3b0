#pragma once
#include <QString>
#include <QStringList>

// Reads the state of the computer's Wi-Fi interface as a report of "Name : value" lines,
// the layout the crew's laptops print for "netsh wlan show interfaces" ("SSID : ...",
// "Signal : 87%"). On Linux the report is made from NetworkManager ("nmcli") or, without
// it, from /proc/net/wireless. Blocking: run it off the GUI thread.
namespace WifiProbe {

constexpr int DefaultTimeoutMs = 3000;

// The report of the active Wi-Fi connection; empty when there is none or nothing answers
// within the time-out.
QString interfaceReport(int timeoutMs = DefaultTimeoutMs);

// Report lines from the terse output of
// "nmcli -t -f ACTIVE,SSID,SIGNAL device wifi list" (fields separated by ':', with '\:'
// inside an SSID); only the active network counts.
QString reportFromNmcli(const QString &terse);
// Report lines from /proc/net/wireless: link quality of the first interface, in percent
// of the usual maximum of 70.
QString reportFromProcWireless(const QString &text);

// Standard output of a command, decoded in the local 8-bit encoding; empty when it does not
// start or does not finish, each within timeoutMs (then it is killed).
QString commandOutput(const QString &program, const QStringList &arguments, int timeoutMs);

// Signal strength from a report: the first integer on the first line (blanks simplified)
// that begins with "Signal" or "信号"; -1 when there is no such line.
int parseSignal(const QString &report);

} // namespace WifiProbe
