/*
 * Defines the project tables: for each entity a table name, whether its key ID gets its own index,
 * and a column list built by column(), which pairs a member pointer with an SQL type and with the
 * toSql and fromSql conversions for that member's type. ProjectTable<E>::columns() feeds
 * columnTypes, which createTableStatement and columnsExcept look up by table name, and
 * upgradeTable, which turns each list into ALTER TABLE and CREATE INDEX statements. Each column
 * list is a function-local static, built on first use and shared by all later calls.
 */
#include "ProjectSchema.h"

namespace {

// Each toSql overload gives the value bound for one member type; the overload is chosen by the
// member's declared type in column().
QVariant toSql(int v) { return QVariant(v); }
QVariant toSql(qint64 v) { return QVariant(qlonglong(v)); }
QVariant toSql(double v) { return QVariant(v); }
// Empty text and blobs are stored as NULL, as files have always held them.
QVariant toSql(const QString &v) { return v.isNull() ? QVariant(QVariant::String) : QVariant(v); }
// isEmpty is true for null and zero-length arrays alike, so a blob with no bytes is bound as a
// typed NULL.
QVariant toSql(const QByteArray &v) { return v.isEmpty() ? QVariant(QVariant::ByteArray) : QVariant(v); }
// A relation member is stored as the owner's ID, or as an integer NULL when the pointer is empty.
template <class Owner>
QVariant toSql(const std::shared_ptr<Owner> &v) { return v ? QVariant(v->ID) : QVariant(QVariant::Int); }

// Through QVariant's conversions a NULL reads as 0, 0.0 or an empty string or array.
void fromSql(const QVariant &v, int &m) { m = v.toInt(); }
void fromSql(const QVariant &v, qint64 &m) { m = v.toLongLong(); }
void fromSql(const QVariant &v, double &m) { m = v.toDouble(); }
void fromSql(const QVariant &v, QString &m) { m = v.toString(); }
void fromSql(const QVariant &v, QByteArray &m) { m = v.toByteArray(); }
template <class Owner>
void fromSql(const QVariant &v, std::shared_ptr<Owner> &m)
{
    // A NULL link empties the pointer; otherwise only the key is set, so reading a point never
    // reads its line's other columns.
    if (v.isNull())
        m.reset();
    else
        m = std::make_shared<Owner>(v.toInt());  // key only
}

// Only declared here: a column of any member type without a specialisation below has no definition
// and fails to link.
template <class T> const char *sqlTypeOf();
template <> const char *sqlTypeOf<int>() { return "INTEGER"; }
template <> const char *sqlTypeOf<qint64>() { return "INTEGER"; }
template <> const char *sqlTypeOf<double>() { return "REAL"; }
template <> const char *sqlTypeOf<QString>() { return "TEXT"; }
template <> const char *sqlTypeOf<QByteArray>() { return "BLOB"; }
// Relation members are stored as integer IDs, matching the shared_ptr overload of toSql.
template <> const char *sqlTypeOf<std::shared_ptr<Data_Line>>() { return "INTEGER"; }
template <> const char *sqlTypeOf<std::shared_ptr<Data_Point>>() { return "INTEGER"; }

// E and T are deduced from the member pointer; for example, column("Data_LineID", &P::Data_LineID)
// gives INTEGER, a getter that yields the line's ID or NULL, and a setter that makes a key-only
// Data_Line.
template <class E, class T>
ProjectColumn<E> column(const char *name, T E::*member)
{
    return ProjectColumn<E>{QString::fromLatin1(name), QString::fromLatin1(sqlTypeOf<T>()),
                            [member](const E &e) { return toSql(e.*member); },
                            [member](E &e, const QVariant &v) { fromSql(v, e.*member); }};
}

}  // namespace

// False here, so upgradeTable emits no ID index for Data_Project.
template <>
QString ProjectTable<Data_Project>::name() { return QStringLiteral("Data_Project"); }
template <>
bool ProjectTable<Data_Project>::indexedKey() { return false; }
template <>
const QVector<ProjectColumn<Data_Project>> &ProjectTable<Data_Project>::columns()
{
    using P = Data_Project;
    // List order is file column order: createTableStatement and upgradeTable emit columns in this
    // order.
    static const QVector<ProjectColumn<P>> cols{
        column("WorkConfig", &P::WorkConfig),
        column("LineNoStart", &P::LineNoStart),
        column("LineNoSetp", &P::LineNoSetp),
        column("PointNoStart", &P::PointNoStart),
        column("PointNoStep", &P::PointNoStep),
        column("SendCoil_Len", &P::SendCoil_Len),
        column("SendCoil_Width", &P::SendCoil_Width),
        column("SendCoil_Turns", &P::SendCoil_Turns),
        column("RecvCoil_Size", &P::RecvCoil_Size),
        column("RecvCoil_Gain", &P::RecvCoil_Gain),
        column("OffTime", &P::OffTime),
        column("PointLen_D", &P::PointLen_D),
        column("PointLen_R", &P::PointLen_R),
        column("CreateTime", &P::CreateTime),
        column("NOTE", &P::NOTE),
        column("SSID", &P::SSID),
    };
    return cols;
}

template <>
QString ProjectTable<Data_WorkSet>::name() { return QStringLiteral("Data_WorkSet"); }
template <>
bool ProjectTable<Data_WorkSet>::indexedKey() { return false; }
template <>
const QVector<ProjectColumn<Data_WorkSet>> &ProjectTable<Data_WorkSet>::columns()
{
    using W = Data_WorkSet;
    static const QVector<ProjectColumn<W>> cols{
        column("WorkConfig", &W::WorkConfig),
        column("SendCoil_Len", &W::SendCoil_Len),
        column("SendCoil_Width", &W::SendCoil_Width),
        column("SendCoil_Turns", &W::SendCoil_Turns),
        column("RecvCoil_Size", &W::RecvCoil_Size),
        column("RecvCoil_Gain", &W::RecvCoil_Gain),
    };
    return cols;
}

// True, so upgradeTable adds IDX_Data_Line_ID_ for this table.
template <>
QString ProjectTable<Data_Line>::name() { return QStringLiteral("Data_Line"); }
template <>
bool ProjectTable<Data_Line>::indexedKey() { return true; }
template <>
const QVector<ProjectColumn<Data_Line>> &ProjectTable<Data_Line>::columns()
{
    using L = Data_Line;
    static const QVector<ProjectColumn<L>> cols{
        column("NAME", &L::NAME),
        column("TYPE", &L::TYPE),
        column("USE", &L::USE),
        column("NOTE", &L::NOTE),
    };
    return cols;
}

template <>
QString ProjectTable<Data_Point>::name() { return QStringLiteral("Data_Point"); }
template <>
bool ProjectTable<Data_Point>::indexedKey() { return true; }
template <>
const QVector<ProjectColumn<Data_Point>> &ProjectTable<Data_Point>::columns()
{
    using P = Data_Point;
    // fetchLines selects ID followed by these columns in list order and reads each at its index
    // plus one.
    static const QVector<ProjectColumn<P>> cols{
        column("NAME", &P::NAME),
        column("USE", &P::USE),
        column("NOTE", &P::NOTE),
        column("TYPE", &P::TYPE),
        column("Data_LineID", &P::Data_LineID),
    };
    return cols;
}

template <>
QString ProjectTable<Data_Sample>::name() { return QStringLiteral("Data_Sample"); }
template <>
bool ProjectTable<Data_Sample>::indexedKey() { return true; }
template <>
const QVector<ProjectColumn<Data_Sample>> &ProjectTable<Data_Sample>::columns()
{
    using S = Data_Sample;
    // StartTime comes before the waveform blobs and Data_PointID after them; fetchLines relies on
    // that when it reads ID and StartTime in one table scan.
    static const QVector<ProjectColumn<S>> cols{
        column("StartTime", &S::StartTime),
        column("DeviceType", &S::DeviceType),
        column("TYPE", &S::TYPE),
        column("PERIOD", &S::PERIOD),
        column("DATA_RECV", &S::DATA_RECV),
        column("DATA_RECV_POS", &S::DATA_RECV_POS),
        column("DATA_RECV_LEN", &S::DATA_RECV_LEN),
        column("DATA_SEND", &S::DATA_SEND),
        column("DATA_SOFF", &S::DATA_SOFF),
        column("SendFs", &S::SendFs),
        column("SampleSendFs", &S::SampleSendFs),
        column("SampleOffFs", &S::SampleOffFs),
        column("RecvFs", &S::RecvFs),
        column("USE", &S::USE),
        column("NOTE", &S::NOTE),
        column("Data_PointID", &S::Data_PointID),
    };
    return cols;
}

namespace ProjectSchema {

namespace {
// Yields (name, SQL type) pairs in column order, without ID.
template <class E>
QVector<QPair<QString, QString>> typesOf()
{
    QVector<QPair<QString, QString>> out;
    for (const ProjectColumn<E> &c : ProjectTable<E>::columns())
        out.append({c.name, c.sqlType});
    return out;
}
}  // namespace

QStringList tableNames()
{
    return {ProjectTable<Data_Project>::name(), ProjectTable<Data_Line>::name(),
            ProjectTable<Data_Point>::name(), ProjectTable<Data_Sample>::name(),
            ProjectTable<Data_WorkSet>::name()};
}

// An unknown name gives an empty list, which createTableStatement turns into an empty string and
// columnsExcept into an empty list.
QVector<QPair<QString, QString>> columnTypes(const QString &table)
{
    if (table == ProjectTable<Data_Project>::name())
        return typesOf<Data_Project>();
    if (table == ProjectTable<Data_WorkSet>::name())
        return typesOf<Data_WorkSet>();
    if (table == ProjectTable<Data_Line>::name())
        return typesOf<Data_Line>();
    if (table == ProjectTable<Data_Point>::name())
        return typesOf<Data_Point>();
    if (table == ProjectTable<Data_Sample>::name())
        return typesOf<Data_Sample>();
    return {};
}

QString createTableStatement(const QString &table)
{
    const QVector<QPair<QString, QString>> cols = columnTypes(table);
    if (cols.isEmpty())
        return QString();
    // The statement is ID first, then ", name type" for each column, closed by ")" with no
    // trailing semicolon.
    QString sql = QStringLiteral("CREATE TABLE %1 (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT").arg(table);
    for (const auto &c : cols)
        sql += QStringLiteral(", %1 %2").arg(c.first, c.second);
    return sql + QLatin1Char(')');
}

namespace {
template <class E>
void upgradeTable(QStringList *out)
{
    const QString table = ProjectTable<E>::name();
    // The index name IDX_<table>_ID_ is fixed, so running the list again fails at CREATE INDEX
    // instead of making a second index.
    out->append(QStringLiteral("ALTER TABLE %1 ADD COLUMN ID INTEGER;").arg(table));
    if (ProjectTable<E>::indexedKey())
        out->append(QStringLiteral("CREATE INDEX IDX_%1_ID_ ON %1 (ID);").arg(table));
    for (const ProjectColumn<E> &c : ProjectTable<E>::columns())
        out->append(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;").arg(table, c.name, c.sqlType));
}
}  // namespace

QStringList upgradeStatements()
{
    QStringList out{
        QStringLiteral("ALTER TABLE Data_Project ADD COLUMN SSID TEXT;"),
        QStringLiteral("CREATE INDEX IDX_Data_Point_Data_LineID_ ON Data_Point (Data_LineID);"),
        QStringLiteral("CREATE INDEX IDX_Data_Sample_Data_PointID_ ON Data_Sample (Data_PointID)"),
    };
    // Tables in creation order.
    upgradeTable<Data_Project>(&out);
    upgradeTable<Data_Line>(&out);
    upgradeTable<Data_Point>(&out);
    upgradeTable<Data_Sample>(&out);
    upgradeTable<Data_WorkSet>(&out);
    return out;
}

// For example, columnsExcept("Data_Point", {"Data_LineID"}) gives NAME, USE, NOTE, TYPE.
QStringList columnsExcept(const QString &table, const QStringList &excluded)
{
    QStringList out;
    for (const auto &c : columnTypes(table))
        if (!excluded.contains(c.first))
            out << c.first;
    return out;
}

}  // namespace ProjectSchema
