#pragma once
#include "AppGlobals.h"

#include <QWidget>

class QPushButton;

// The strip of three buttons below the decay graphs with which the operator marks the
// next stored point: vehicle, street light or other. The last button pressed is the
// pending note code until the project tree takes it with a point's position note.
class NoteBtns : public QWidget, public NoteBtnsInterface
{
    Q_OBJECT
public:
    explicit NoteBtns(QWidget *parent = nullptr);

    // The pending note code (0 none, 1 vehicle, 2 street light, 3 other), reset to 0.
    int takeNote() override;

private:
    QPushButton *addButton(const char *objectName, const QString &text, int code);

    int m_note = 0;
};
