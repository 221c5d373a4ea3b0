/*
 * Items hold only a point pointer or a sample number. ShownOnDemand::data asks the subclass for
 * column 0's text and tooltip each time the view queries, unless a value was set on the item,
 * which then wins. PointItem reads its Data_Point anew on every call and chooses by its kind.
 */
#include "TreeItems.h"

#include "Data_Line.h"
#include "Data_Point.h"

#include <cmath>

namespace {
const QString kTooltipTimeFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss");
}  // namespace

QString lineLabel(const Data_Line &line)
{
    return QStringLiteral("%1 (%2点)").arg(QString::number(line.NAME, 'g', 6)).arg(line.list_Data_Point.size());
}

QVariant ShownOnDemand::data(int column, int role) const
{
    const QVariant set = QTreeWidgetItem::data(column, role);
    // A stored value is valid once set (a rename), so it wins; columns other than 0 never get made
    // text.
    if (set.isValid() || column != 0)
        return set;
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return label();
    if (role == Qt::ToolTipRole)
        return toolTip();
    return set;
}

PointItem::PointItem(QTreeWidgetItem *lineItem, const Data_Point *point, Kind kind)
    : ShownOnDemand(lineItem, kind)
    , m_point(point)
{
}

QString PointItem::label() const
{
    if (type() != SinglePoint)
        return m_point->GetName_Time();
    // Only the distance down to the truncated value counts: 12.04 shows "12", 12.5 shows "12.5",
    // 12.99 shows "13.0", and -0.05 truncates to -0 and shows "0".
    const double whole = std::trunc(m_point->NAME);
    // + 0.0 turns -0 into 0.
    QString text = std::fabs(m_point->NAME - whole) < 0.09 ? QString::number(whole + 0.0, 'f', 0)
                                                            : QString::number(m_point->NAME, 'f', 1);
    if (m_point->TYPE == 1)
        text += QStringLiteral("(自检)");
    return text;
}

QVariant PointItem::toolTip() const
{
    switch (type()) {
    case StoredRepeat:
        // "longitude,latitude,note code", and whatever log text was appended since.
        return m_point->NOTE.section(QLatin1Char(','), 0, 1);
    case StoredRepeatWithoutPosition:
        return QStringLiteral("0,0");
    default:
        break;
    }
    // Only opened kinds reach this point, since the stored kinds returned above; a point without
    // samples gets no tooltip.
    if (m_point->list_Data_Sample.isEmpty())
        return QVariant();
    if (type() == ContinuousPoint)
        return m_point->NOTE;
    return m_point->GetStartTime().toString(kTooltipTimeFormat) + QLatin1Char(' ') + m_point->NOTE;
}

SampleItem::SampleItem(QTreeWidgetItem *pointItem, int number)
    : ShownOnDemand(pointItem, Type)
    , m_number(number)
{
}
