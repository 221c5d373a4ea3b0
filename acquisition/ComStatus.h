#pragma once
#include <QObject>
#include <cstdint>

// Status bits of one device link. Everything runs on the GUI thread, so the busy marks
// are plain state: a mark that is already held is refused, never waited for.
class ComStatus : public QObject
{
    Q_OBJECT
public:
    enum Flag : uint8_t {
        None = 0,
        AddressSet = 1,
        Connected = 2,
        Sending = 4,
        Receiving = 8,
    };

    explicit ComStatus(QObject *parent = nullptr);

    // 0 resets the status; any other value sets those bits.
    void setFlag(uint8_t bits);
    // True when all given bits are set (0: true when no bit is set).
    bool testFlag(uint8_t bits) const;
    // Clearing Connected also clears Sending and Receiving.
    void clearFlag(uint8_t bits);
    // Takes the Sending or Receiving mark: false when not connected or already held.
    bool acquireFlag(uint8_t mark);

private:
    uint8_t m_bits = 0;
};
