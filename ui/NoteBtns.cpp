/*
 * Builds the three note buttons in a row; a click stores its code, and takeNote hands the code out
 * once.
 */
#include "NoteBtns.h"

#include <QHBoxLayout>
#include <QPushButton>

NoteBtns::NoteBtns(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(addButton("btnVehicle", QStringLiteral("车辆"), 1));
    layout->addWidget(addButton("btnStreetLight", QStringLiteral("路灯"), 2));
    layout->addWidget(addButton("btnOther", QStringLiteral("其他"), 3));
}

QPushButton *NoteBtns::addButton(const char *objectName, const QString &text, int code)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(QLatin1String(objectName));
    // The last click wins, whatever was pending; the strip does not show the code.
    connect(button, &QPushButton::clicked, this, [this, code] { m_note = code; });
    return button;
}

int NoteBtns::takeNote()
{
    const int note = m_note;
    // Cleared so a note marks only one stored point; a second call without a click returns 0.
    m_note = 0;
    return note;
}
