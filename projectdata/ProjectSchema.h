#pragma once
// The one place that knows the tables of a project file: their names, their columns in
// file order with SQL types, and how each column maps to an entity member.
//
// The layout is what project files have always held, so that files move between
// installations: tables without FOREIGN KEY or DEFAULT clauses, an auto-increment
// INTEGER key ID, "REAL" for every double, and one index per relation column and per
// line, point and sample key.

#include "Data_Line.h"
#include "Data_Point.h"
#include "Data_Project.h"
#include "Data_Sample.h"
#include "Data_WorkSet.h"

#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

template <class E>
struct ProjectColumn {
    QString name;
    QString sqlType;
    std::function<QVariant(const E &)> get;        // value to bind (NULL for empty text/blob)
    std::function<void(E &, const QVariant &)> set;  // value read back (NULL reads as empty/0)
};

// One specialisation per entity, defined in ProjectSchema.cpp.
template <class E>
struct ProjectTable {
    static QString name();
    // Every column after the key ID, in file order.
    static const QVector<ProjectColumn<E>> &columns();
    // Whether the key ID carries its own index.
    static bool indexedKey();
};

namespace ProjectSchema {

// Table names in the order a new file creates them.
QStringList tableNames();

// The CREATE TABLE statement of a table; empty for an unknown name.
QString createTableStatement(const QString &table);

// The statements that bring a file of any earlier version up to date, in order: the
// Wi-Fi name column and the two relation indexes, then for every table and member (key
// first) an ADD COLUMN, and a CREATE INDEX for each indexed key. On a current file every
// one of them fails because its column or index is there; those failures are the
// expected answer.
QStringList upgradeStatements();

// Name and SQL type of every column of a table after ID, in file order.
QVector<QPair<QString, QString>> columnTypes(const QString &table);

// The columns of a table other than ID and the given ones, in file order.
QStringList columnsExcept(const QString &table, const QStringList &excluded);

}  // namespace ProjectSchema
