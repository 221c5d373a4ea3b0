#pragma once
// Damage inside a table of a project file: one leaf page of the table's b-tree, taken
// from the middle, zeroed. The schema and the table's first rows still read; the file
// fails only when a read reaches that page (as a bad sector or a cut copy leaves it).
#include "ProjectFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QString>
#include <QtEndian>

namespace damage {

inline quint32 be32(const QByteArray &b, qint64 at) { return qFromBigEndian<quint32>(b.constData() + at); }
inline quint16 be16(const QByteArray &b, qint64 at) { return qFromBigEndian<quint16>(b.constData() + at); }

// The leaf reached by always taking the middle child, from the table's root page down; 0
// when the root is itself the only leaf or the pages are not what a table b-tree holds.
inline int middleLeafPage(const QByteArray &file, int pageSize, int rootPage)
{
    int page = rootPage;
    for (int depth = 0; depth < 8; ++depth) {
        const qint64 start = qint64(page - 1) * pageSize + (page == 1 ? 100 : 0);
        if (page < 1 || start + 12 > file.size())
            return 0;
        const quint8 type = quint8(file.at(int(start)));
        if (type == 0x0D)  // table leaf
            return page == rootPage ? 0 : page;
        if (type != 0x05)  // not a table interior page
            return 0;
        const int cells = be16(file, start + 3);
        if (cells < 1)
            return 0;
        const qint64 pageStart = qint64(page - 1) * pageSize;
        const int cell = be16(file, start + 12 + 2 * (cells / 2));
        page = int(be32(file, pageStart + cell));  // the cell's left child
    }
    return 0;
}

inline int rootPageOf(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.addBindValue(table);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

inline int pageSizeOf(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA page_size")) && q.next() ? q.value(0).toInt() : 0;
}

// Zeroes a leaf page in the middle of the table; the file must be closed by every
// connection. False when the table spans a single page.
inline bool zeroLeafInside(const QString &path, const QString &table)
{
    int root = 0, pageSize = 0;
    {
        ProjectDb db;
        if (!db.open(path))
            return false;
        root = rootPageOf(db.database(), table);
        pageSize = pageSizeOf(db.database());
    }
    QByteArray bytes = fixture::fileBytes(path);
    const int leaf = pageSize > 0 ? middleLeafPage(bytes, pageSize, root) : 0;
    if (leaf < 2)
        return false;
    bytes.replace(int(qint64(leaf - 1) * pageSize), pageSize, QByteArray(pageSize, '\0'));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray sha256(const QString &path)
{
    return QCryptographicHash::hash(fixture::fileBytes(path), QCryptographicHash::Sha256).toHex();
}

}  // namespace damage
