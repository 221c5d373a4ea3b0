#pragma once
// Damage inside a table or an index of a project file: one leaf page of its b-tree, taken
// from the middle, zeroed. The schema and the first rows still read; the file fails only
// when a read reaches that page (as a bad sector or a cut copy leaves it). Or: the first
// overflow page of one row's payload zeroed, which only a read of that row's large
// columns meets.
#include "ProjectFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QString>
#include <QtEndian>

namespace damage {

inline quint32 be32(const QByteArray &b, qint64 at) { return qFromBigEndian<quint32>(b.constData() + at); }
inline quint16 be16(const QByteArray &b, qint64 at) { return qFromBigEndian<quint16>(b.constData() + at); }

// The leaf reached by always taking the middle child, from the b-tree's root page down; 0
// when the root is itself the only leaf or the pages are not what a b-tree holds.
inline int middleLeafPage(const QByteArray &file, int pageSize, int rootPage)
{
    int page = rootPage;
    for (int depth = 0; depth < 8; ++depth) {
        const qint64 start = qint64(page - 1) * pageSize + (page == 1 ? 100 : 0);
        if (page < 1 || start + 12 > file.size())
            return 0;
        const quint8 type = quint8(file.at(int(start)));
        if (type == 0x0D || type == 0x0A)  // table or index leaf
            return page == rootPage ? 0 : page;
        if (type != 0x05 && type != 0x02)  // not an interior page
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

// The root page of a table or an index.
inline int rootPageOf(const QSqlDatabase &db, const QString &name)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = ?"));
    q.addBindValue(name);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

inline int pageSizeOf(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA page_size")) && q.next() ? q.value(0).toInt() : 0;
}

// Zeroes the page that pick finds (from the file's bytes, its page size and the root page
// of the named table or index); the file must be closed by every connection. False when
// pick finds none.
template <class Pick>
bool zeroPage(const QString &path, const QString &name, Pick pick)
{
    int root = 0, pageSize = 0;
    {
        ProjectDb db;
        if (!db.open(path))
            return false;
        root = rootPageOf(db.database(), name);
        pageSize = pageSizeOf(db.database());
    }
    QByteArray bytes = fixture::fileBytes(path);
    const int page = pageSize > 0 ? pick(bytes, pageSize, root) : 0;
    if (page < 2)
        return false;
    bytes.replace(int(qint64(page - 1) * pageSize), pageSize, QByteArray(pageSize, '\0'));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Zeroes a leaf page in the middle of the table or index. False when it spans a single
// page.
inline bool zeroLeafInside(const QString &path, const QString &table)
{
    return zeroPage(path, table, middleLeafPage);
}

// A varint of the file format at *at, which moves past it.
inline quint64 varint(const QByteArray &b, qint64 *at)
{
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        const quint8 byte = quint8(b.at(int((*at)++)));
        if (i == 8)
            return (v << 8) | byte;
        v = (v << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            break;
    }
    return v;
}

// The first overflow page of the row of a table, found from the table's root page down
// through the rowid keys; 0 when the row is not there or its payload fits its leaf.
inline int firstOverflowPage(const QByteArray &file, int pageSize, int rootPage, qint64 rowid)
{
    const int usable = pageSize - quint8(file.at(20));
    int page = rootPage;
    for (int depth = 0; depth < 8; ++depth) {
        const qint64 pageStart = qint64(page - 1) * pageSize;
        const qint64 start = pageStart + (page == 1 ? 100 : 0);
        if (page < 1 || start + 12 > file.size())
            return 0;
        const quint8 type = quint8(file.at(int(start)));
        const int cells = be16(file, start + 3);
        if (type == 0x05) {  // interior: the first key not below the row leads to it
            int next = int(be32(file, start + 8));
            for (int c = 0; c < cells; ++c) {
                qint64 at = pageStart + be16(file, start + 12 + 2 * c);
                const int child = int(be32(file, at));
                at += 4;
                if (qint64(varint(file, &at)) >= rowid) {
                    next = child;
                    break;
                }
            }
            page = next;
            continue;
        }
        if (type != 0x0D)
            return 0;
        for (int c = 0; c < cells; ++c) {
            qint64 at = pageStart + be16(file, start + 8 + 2 * c);
            const qint64 payload = qint64(varint(file, &at));
            if (qint64(varint(file, &at)) != rowid)
                continue;
            const qint64 most = usable - 35;
            if (payload <= most)
                return 0;
            const qint64 least = (usable - 12) * 32 / 255 - 23;
            const qint64 spread = least + (payload - least) % (usable - 4);
            return int(be32(file, at + (spread <= most ? spread : least)));
        }
        return 0;
    }
    return 0;
}

// Zeroes the first overflow page of a row: the row's link to the rest of its payload is
// gone, which SQLite finds when the payload is read. False when the row has no overflow
// page.
inline bool zeroFirstOverflowPage(const QString &path, const QString &table, qint64 rowid)
{
    return zeroPage(path, table, [rowid](const QByteArray &bytes, int pageSize, int root) {
        return firstOverflowPage(bytes, pageSize, root, rowid);
    });
}

inline QByteArray sha256(const QString &path)
{
    return QCryptographicHash::hash(fixture::fileBytes(path), QCryptographicHash::Sha256).toHex();
}

}  // namespace damage
