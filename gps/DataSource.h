#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

// A GPS byte stream: a serial port or a TCP connection behind one face. Opened with named
// settings ("portName", "baudRate", "ip", "port"; each source reads its own), it hands every
// received chunk on unframed and reports connection changes and transport errors.
class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr) : QObject(parent) {}
    ~DataSource() override = default;

    // Closes first if needed; returns whether the source is open afterwards.
    virtual bool open(const QVariantMap &settings) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void write(const QByteArray &data) = 0;

signals:
    void newInfo(const QString &info);
    void newByte(const QByteArray &data);
    void statusChanged(bool connected);
};
