#pragma once
// Drawing rules shared by a map item and its marker children.
#include <QBrush>
#include <QPen>

#include <map>

class QStyleOptionGraphicsItem;

// A solid black 1-pixel pen with square caps and bevel joins.
QPen mapItemDefaultPen();
// Solid, fully transparent black.
QBrush mapItemDefaultBrush();
// How far a stroke with this pen reaches beyond its path, in the pen's own pixels.
double mapItemPenReach(const QPen &pen);
// 2 selected, else 1 under the mouse, else 0.
int mapItemState(const QStyleOptionGraphicsItem *option);
// The widest reach of the pens of the states 0, 1 and 2.
double mapItemPensReach(const std::map<int, QPen> &pens);

// Stores a pen or brush under a state index; 3 stores it under 0, 1 and 2 alike.
template <typename T>
void mapItemSetForState(std::map<int, T> &table, const T &value, int state)
{
    if (state == 3) {
        for (int s = 0; s < 3; ++s)
            table[s] = value;
    } else {
        table[state] = value;
    }
}
