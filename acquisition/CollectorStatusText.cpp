/*
 * Builds the HTML fragments shown by the status panel. The five fixed connection states are
 * returned as written and are not translated. Every other text passes through tr() under one
 * shared translation context, with its colour name, signal strength, device name or step filled
 * into the numbered placeholders.
 */
#include "CollectorStatusText.h"

#include <QCoreApplication>

namespace CollectorStatusText {

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("ORVEX_Collector", text);
}

// Example: connecting(true, false) puts green into %1 and red into %2.
const char *colour(bool up)
{
    return up ? "green" : "red";
}
} // namespace

// These fixed states skip tr(), so a translation file cannot change them.
QString notConnected() { return QStringLiteral("<p style='color:red;'>未连接</p>"); }
QString initialising() { return QStringLiteral("<p style='color:red;'>初始化连接</p>"); }
QString invalidIp() { return QStringLiteral("<p style='color:red;'>IP不合规</p>"); }
QString retry() { return QStringLiteral("<p style='color:red;'>重试</p>"); }
QString online() { return QStringLiteral("<p style='color:green;'>已连接</p>"); }

QString connecting(bool sendUp, bool recvUp)
{
    return tr("正在连接 <span style='color:%1;'>发 </span><span style='color:%2;'>收</span>")
        .arg(QLatin1String(colour(sendUp)), QLatin1String(colour(recvUp)));
}

QString update(bool sendUp, bool recvUp)
{
    return tr("状态更新 <span style='color:%1;'>发 </span><span style='color:%2;'>收</span>")
        .arg(QLatin1String(colour(sendUp)), QLatin1String(colour(recvUp)));
}

QString wifiSignal(int strength)
{
    // The strength is inserted as a plain number after the signal symbol.
    return tr("<span style='color:green;'>已连接 📶%1</span>").arg(strength);
}

QString waitingForInstrument() { return tr("<p style='color:#d35400;'>等待仪器应答…</p>"); }
QString waitingForStops() { return tr("<p style='color:#d35400;'>等待仪器停止…</p>"); }

QString invalidFrequency() { return tr("<p style='color:red;'>发射频率无效</p>"); }
QString invalidStacking() { return tr("<p style='color:red;'>叠加次数无效</p>"); }
QString invalidRepeat() { return tr("<p style='color:red;'>重复次数无效</p>"); }
QString outOfStep() { return tr("<p style='color:red;'>数据不同步, 采集已停止</p>"); }

// deviceRefused(recvDevice(0), stepConfig()) joins the device name and the step name with no space
// between them.
QString deviceRefused(const QString &device, const QString &step)
{
    return tr("<p style='color:red;'>%1%2失败, 采集已停止</p>").arg(device, step);
}

QString deviceLost(const QString &device)
{
    return tr("<p style='color:red;'>%1连接中断, 采集已停止</p>").arg(device);
}

QString deviceSilent(const QString &devices)
{
    return tr("<p style='color:red;'>%1无响应, 采集已停止</p>").arg(devices);
}

// Plain concatenation with no separator. Both parts are HTML, so a reason wrapped in its own
// paragraph shows on the line beneath the connection text.
QString withReason(const QString &connection, const QString &reason)
{
    return connection + reason;
}

QString sendDevice() { return tr("发射机"); }
// The index counts from zero but is shown counting from one, so recvDevice(0) fills %1 with 1.
QString recvDevice(int index) { return tr("接收机%1").arg(index + 1); }
QString stepAutoGates() { return tr("自动时间道"); }
QString stepConfig() { return tr("配置"); }
QString stepStart() { return tr("启动"); }

} // namespace CollectorStatusText
