#pragma once
#include <QString>

// The Wi-Fi network name the project records. The system's report comes in the layout the
// crew's laptops print for "netsh wlan show interfaces" ("SSID : name" lines), so that one
// parser reads both. On Linux the report is made from NetworkManager ("nmcli") or, without
// it, from "iwgetid -r". Blocking: run it off the GUI thread.
namespace WifiName {

// Each command gets this long to start and as long again to finish.
constexpr int CommandTimeoutMs = 1500;

// The report of the active Wi-Fi network; empty when there is none or nothing answers in time.
QString systemReport(int timeoutMs = CommandTimeoutMs);

// Report line from the output of "iwgetid -r" (the bare network name); empty for none.
QString reportFromIwgetid(const QString &output);

// The name in a report: on the first line that, with white space simplified, begins with
// "SSID", the text between its first and second ':', simplified. "None" without such a line.
// A name that itself holds a ':' is cut there, as the report's readers always have.
QString ssidFromReport(const QString &report);

}  // namespace WifiName
