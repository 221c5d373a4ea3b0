/*
 * A modal form with two date-time editors whose values the caller reads through start() and end()
 * once exec() returns Accepted. The start editor is preset a day before the given time and the end
 * editor to that time; setRange replaces both values.
 */
#include "GPSRangeDialog.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>

namespace {
// Builds one editor that shows and edits to the second with a calendar popup, under an object name
// that findChild can look up.
QDateTimeEdit *makeEditor(const QDateTime &value, const char *name, QWidget *parent)
{
    auto *edit = new QDateTimeEdit(value, parent);
    edit->setObjectName(QLatin1String(name));
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    edit->setCalendarPopup(true);
    return edit;
}
} // namespace

GPSRangeDialog::GPSRangeDialog(const QDateTime &now, QWidget *parent)
    : QDialog(parent)
    , m_start(makeEditor(now.addDays(-1), "startEdit", this))
    , m_end(makeEditor(now, "endEdit", this))
{
    setWindowTitle(tr("选择时间范围"));
    auto *layout = new QFormLayout(this);
    layout->addRow(tr("开始时间:"), m_start);
    layout->addRow(tr("结束时间:"), m_end);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QDateTime GPSRangeDialog::start() const
{
    return m_start->dateTime();
}

QDateTime GPSRangeDialog::end() const
{
    return m_end->dateTime();
}

void GPSRangeDialog::setRange(const QDateTime &start, const QDateTime &end)
{
    m_start->setDateTime(start);
    m_end->setDateTime(end);
}
