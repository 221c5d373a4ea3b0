#pragma once
// The texts of the controller's StatusConnect property: small HTML fragments the status
// panel shows as they are.

#include <QString>

namespace CollectorStatusText {

QString notConnected();
QString initialising();
QString invalidIp();
QString retry();
QString online();
// "正在连接 发 收" with each device group green when up, red when not.
QString connecting(bool sendUp, bool recvUp);
// The same while links come up one by one.
QString update(bool sendUp, bool recvUp);
QString wifiSignal(int strength);
// A set-up reply is late: the instrument is waited for.
QString waitingForInstrument();
// Storing stopped a towed sounding: what the devices send until they answer their stops
// is still stored, and nothing starts meanwhile.
QString waitingForStops();

// Why a sounding did not start or was stopped; red.
QString invalidFrequency();
QString invalidStacking();
QString invalidRepeat();
// The devices' records of a repeat kept disagreeing.
QString outOfStep();
// `device` as sendDevice() or recvDevice(i); `step` as stepAutoGates() etc.
QString deviceRefused(const QString &device, const QString &step);
// A device's link dropped during a sounding.
QString deviceLost(const QString &device);
// Devices (names joined) that stayed silent: the sounding, or its stop, went unanswered.
QString deviceSilent(const QString &devices);
// A connection text with the reason the last sounding stopped beneath it.
QString withReason(const QString &connection, const QString &reason);
QString sendDevice();
QString recvDevice(int index);
QString stepAutoGates();
QString stepConfig();
QString stepStart();

} // namespace CollectorStatusText
