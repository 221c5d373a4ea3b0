#pragma once
// Where the stand-ins may listen: loopback only, so that nothing they serve reaches another
// machine. That is 127.0.0.0/8, or an address that a loopback interface of this host
// carries (a private network namespace may give its loopback the instrument's addresses).

#include <QHostAddress>
#include <QNetworkInterface>

inline bool isLoopbackListenAddress(const QHostAddress &a)
{
    if (a.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    if (a.isInSubnet(QHostAddress(QStringLiteral("127.0.0.0")), 8))
        return true;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        if (!(i.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            if (e.ip() == a)
                return true;
        }
    }
    return false;
}
