/*
 * Drives a receiver on a serial port as a DataSource. open takes "portName" and "baudRate" from
 * the settings, sets 8N1 without flow control and reports the outcome by statusChanged. readSerial
 * forwards each non-empty batch by newByte, and handleSerialError turns port errors into text for
 * newInfo. m_readErrors links the two slots: data resets it, and consecutive read errors count it
 * up until the port is given up.
 */
#include "Serial.h"

#include <QMetaEnum>
#include <QSerialPortInfo>
#include <QtDebug>

namespace {
// A hung-up pty or USB adapter reports a read error on every poll of the port; after this
// many in a row without data the port is given up instead of spinning.
constexpr int kReadErrorLimit = 3;
} // namespace

Serial::Serial(QObject *parent)
    : DataSource(parent)
    , m_port(new QSerialPort)
{
    connect(m_port.get(), &QSerialPort::readyRead, this, &Serial::readSerial);
    connect(m_port.get(), &QSerialPort::errorOccurred, this, &Serial::handleSerialError);
}

Serial::~Serial()
{
    qDebug() << "Serial" << "~Serial";
    // Cut before closing, so that signals the port emits while it closes reach no slot of an
    // object being destroyed.
    m_port->disconnect(this);
    if (m_port->isOpen())
        m_port->close();
}

bool Serial::open(const QVariantMap &settings)
{
    const QString name = settings.value(QStringLiteral("portName")).toString();
    const int baud = settings.value(QStringLiteral("baudRate")).toInt();
    // An already open port is closed first (statusChanged(false)), so reopening with new settings
    // starts from a closed port and a fresh error count.
    close();
    m_readErrors = 0;
    m_port->setPortName(name);
    m_port->setBaudRate(baud, QSerialPort::AllDirections);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    // A failure is logged and reported by handleSerialError.
    const bool opened = m_port->open(QIODevice::ReadWrite);
    emit statusChanged(opened);
    return opened;
}

void Serial::close()
{
    if (!m_port->isOpen())
        return;
    m_port->close();
    // Only a port that was open is reported as closed, so a second close emits nothing.
    emit statusChanged(false);
}

bool Serial::isOpen() const
{
    return m_port->isOpen();
}

void Serial::write(const QByteArray &data)
{
    if (!m_port->isOpen())
        return;
    m_port->write(data);
    m_port->waitForBytesWritten(1000);
}

QStringList Serial::portNames()
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names << info.portName();
    return names;
}

QString Serial::portName() const
{
    return m_port->portName();
}

qint32 Serial::baudRate() const
{
    return m_port->baudRate(QSerialPort::AllDirections);
}

void Serial::handleSerialError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError)
        return;
    const QString text = QStringLiteral("Serial ")
        + QLatin1String(QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(error));
    // Example with the limit of 3: the first read error in a row is logged and sent by newInfo,
    // the second is only counted, and the third closes the port and returns silently. Data
    // arriving in between starts the count again.
    if (error == QSerialPort::ReadError) {
        ++m_readErrors;
        if (m_readErrors >= kReadErrorLimit && m_port->isOpen()) {
            qWarning() << "Serial" << "handleSerialError" << "read keeps failing, port closed";
            close();
        }
        if (m_readErrors > 1)
            return;  // reported once, on the first of the series
    } else if (error == QSerialPort::ResourceError) {
        // A resource error closes the port at once and is still reported below.
        close();
    }
    qWarning() << "Serial" << "handleSerialError" << text;
    emit newInfo(text);
}

void Serial::readSerial()
{
    const QByteArray data = m_port->readAll();
    if (data.isEmpty())
        return;
    m_readErrors = 0;
    emit newByte(data);
}
