#pragma once
// Column lists of the project tables as the data access builds its statements from them:
// names checked against ProjectSchema (so no caller text reaches the SQL) and joined.
#include "ProjectSchema.h"

#include <QDebug>
#include <QStringList>
#include <QVector>

namespace projectcolumns {

// The columns of the names given (all when none), each once; false (logged with the
// caller's function) when a name is no column of the table.
template <class E>
inline bool resolveColumns(const char *function, const QStringList &names, QVector<const ProjectColumn<E> *> *out)
{
    const QVector<ProjectColumn<E>> &all = ProjectTable<E>::columns();
    out->clear();
    if (names.isEmpty()) {
        for (const ProjectColumn<E> &c : all)
            out->append(&c);
        return true;
    }
    for (const QString &name : names) {
        const ProjectColumn<E> *found = nullptr;
        for (const ProjectColumn<E> &c : all)
            if (c.name == name)
                found = &c;
        if (!found) {
            qWarning() << "ProjectDb" << function << "unknown column" << name << "of" << ProjectTable<E>::name();
            return false;
        }
        if (!out->contains(found))
            out->append(found);
    }
    return true;
}

// The names joined by commas, each with the prefix and suffix given.
template <class E>
inline QString joinNames(const QVector<const ProjectColumn<E> *> &cols, const QString &suffix = QString(),
                         const QString &prefix = QString())
{
    QStringList names;
    for (const ProjectColumn<E> *c : cols)
        names << prefix + c->name + suffix;
    return names.join(QStringLiteral(", "));
}

}  // namespace projectcolumns
