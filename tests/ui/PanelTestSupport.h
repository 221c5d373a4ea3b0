#pragma once
// What the panel suites share: finding a panel's widget by its object name, and a message
// seam that records what would have been shown and answers questions as told.

#include "MessageSeam.h"

#include <QStringList>
#include <QWidget>

namespace panels {

// The widget named `name` below `root`; a missing one ends the suite, since every later
// check would only repeat that.
template <typename T>
T *find(const QWidget *root, const char *name)
{
    T *w = root->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no widget %s", name);
    return w;
}

// Records "title|text" of every message and question; answers questions with `answer`.
class AnsweringSeam : public MessageSeam
{
public:
    bool answer = false;
    QStringList shown;
    void showMessage(Icon, QWidget *, const QString &title, const QString &text) override
    {
        shown << title + '|' + text;
    }
    bool askYesNo(QWidget *, const QString &title, const QString &text) override
    {
        shown << title + '|' + text;
        return answer;
    }
};

}  // namespace panels
