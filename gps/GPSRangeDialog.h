#pragma once
#include <QDateTime>
#include <QDialog>

class QDateTimeEdit;

// Asks for the time range of a stored track: start and end, local time, to the second.
class GPSRangeDialog : public QDialog
{
    Q_OBJECT
public:
    // Preset from now - 1 day to now.
    explicit GPSRangeDialog(const QDateTime &now, QWidget *parent = nullptr);

    QDateTime start() const;
    QDateTime end() const;
    void setRange(const QDateTime &start, const QDateTime &end);

private:
    QDateTimeEdit *m_start;
    QDateTimeEdit *m_end;
};
