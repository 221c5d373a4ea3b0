/*
 * Lays out its items in rows that wrap at the available width. arrange computes the rows and
 * either only returns their height (heightForWidth, and so sizeHint) or also places the items
 * (setGeometry). The layout owns the items added to it and deletes them when destroyed.
 */
#include "WrapLayout.h"

#include <QWidget>

WrapLayout::WrapLayout(QWidget *parent, int spacing) : QLayout(parent)
{
    setSpacing(spacing);
}

WrapLayout::~WrapLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem *item) { m_items.append(item); }

int WrapLayout::count() const { return m_items.size(); }

// QList::value gives null for an index out of range.
QLayoutItem *WrapLayout::itemAt(int index) const { return m_items.value(index); }

QLayoutItem *WrapLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations WrapLayout::expandingDirections() const { return {}; }

bool WrapLayout::hasHeightForWidth() const { return true; }

// Only the width is used for measuring; the zero height plays no part.
int WrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize WrapLayout::minimumSize() const
{
    QSize size;
    // Widest minimum width and tallest minimum height of the visible items, then the margins.
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// As narrow as its minimum: its widgets' preferred widths would make the column it stands
// in follow every change of their texts.
QSize WrapLayout::sizeHint() const
{
    const QSize minimum = minimumSize();
    return QSize(minimum.width(), heightForWidth(minimum.width()));
}

void WrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapLayout::arrange(const QRect &rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = spacing();
    // Rows of items, filled left to right.
    QList<QList<QLayoutItem *>> rows{QList<QLayoutItem *>()};
    int x = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        // An item wider than the area is narrowed to it. Example: width 100, gap 4, items 40, 40,
        // 30. The second fits (40 + 4 + 40 = 84); the third would need 118 and starts a second
        // row.
        const int width = qMin(item->sizeHint().width(), area.width());
        // The first item of a row never wraps, so only the first row can be empty, and only when
        // nothing is visible.
        if (!rows.last().isEmpty() && x + gap + width > area.width()) {
            rows.append(QList<QLayoutItem *>());
            x = 0;
        }
        x += (rows.last().isEmpty() ? 0 : gap) + width;
        rows.last().append(item);
    }
    const QMargins margins = contentsMargins();
    if (rows.last().isEmpty())
        return margins.top() + margins.bottom();
    int y = area.top();
    for (const QList<QLayoutItem *> &row : qAsConst(rows)) {
        int height = 0;
        for (QLayoutItem *item : row)
            height = qMax(height, item->sizeHint().height());
        int left = area.left();
        for (QLayoutItem *item : row) {
            const QSize hint(qMin(item->sizeHint().width(), area.width()), item->sizeHint().height());
            if (place)
                item->setGeometry(QRect(QPoint(left, y + (height - hint.height()) / 2), hint));
            left += hint.width() + gap;
        }
        y += height + gap;
    }
    // The gap added after the last row is taken back.
    return y - gap - area.top() + margins.top() + margins.bottom();
}
