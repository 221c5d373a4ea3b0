#pragma once
// The project tree's items: a line item's text, and the point and sample items whose
// column-0 text and tooltip are made when the view asks for them, from the loaded point
// they stand for: a towed line of hundreds of thousands of points then costs the tree
// little more than the items themselves, whether it was opened from the file or stored
// while the project is open. A text or tooltip set on such an item later (a rename) takes
// the place of the made one.

#include <QTreeWidgetItem>
#include <QVariant>

class Data_Line;
class Data_Point;

// A line item's text: the line's number and its point count.
QString lineLabel(const Data_Line &line);

class ShownOnDemand : public QTreeWidgetItem
{
public:
    explicit ShownOnDemand(QTreeWidgetItem *parent, int type) : QTreeWidgetItem(parent, type) {}

    QVariant data(int column, int role) const override;

protected:
    virtual QString label() const = 0;
    virtual QVariant toolTip() const { return QVariant(); }
};

// A point item, labelled from its point. The type tells how.
class PointItem : public ShownOnDemand
{
public:
    enum Kind {
        // Opened from the file: a single line's point by its number, a continuous line's
        // by its receipt time; the tooltip shows the note (a single point's after its
        // time).
        SinglePoint = QTreeWidgetItem::UserType + 1,
        ContinuousPoint,
        // A towed repeat stored while the project is open: labelled by its receipt time
        // as an opened one; its tooltip is the position it was stored at, "0,0" without
        // one (the position is the head of its note then).
        StoredRepeat = QTreeWidgetItem::UserType + 4,
        StoredRepeatWithoutPosition,
    };

    // point is owned by the loaded line, which outlives the item: closing drops the
    // items first.
    PointItem(QTreeWidgetItem *lineItem, const Data_Point *point, Kind kind);

protected:
    QString label() const override;
    QVariant toolTip() const override;

private:
    const Data_Point *m_point;
};

// A sample of a single-line point, labelled 1, 2, ... in sample order.
class SampleItem : public ShownOnDemand
{
public:
    enum { Type = QTreeWidgetItem::UserType + 3 };
    SampleItem(QTreeWidgetItem *pointItem, int number);

protected:
    QString label() const override { return QString::number(m_number); }

private:
    int m_number;
};
