#pragma once
#include "DataSource.h"

#include <QSerialPort>
#include <QStringList>

#include <memory>

// GPS receiver on a serial port, 8N1 without flow control.
class Serial : public DataSource
{
    Q_OBJECT
public:
    explicit Serial(QObject *parent = nullptr);
    ~Serial() override;

    bool open(const QVariantMap &settings) override;
    void close() override;
    bool isOpen() const override;
    // Waits up to 1000 ms for the bytes to leave; the outcome is not reported.
    void write(const QByteArray &data) override;

    // Names of the serial ports present now.
    static QStringList portNames();
    QString portName() const;
    qint32 baudRate() const;

public slots:
    void handleSerialError(QSerialPort::SerialPortError error);
    void readSerial();

private:
    std::unique_ptr<QSerialPort> m_port;
    int m_readErrors = 0;  // read errors since the last bytes arrived
};
