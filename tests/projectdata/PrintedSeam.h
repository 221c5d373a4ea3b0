#pragma once
// For the tests' helper programs, where no box can be answered: each message they would show
// is printed to standard output as "message: <title> <text>", at once.
#include "MessageSeam.h"

#include <cstdio>

class PrintedSeam : public MessageSeam
{
public:
    void showMessage(Icon, QWidget *, const QString &title, const QString &text) override
    {
        printf("message: %s %s\n", qPrintable(title), qPrintable(text));
        fflush(stdout);
    }
};
