#pragma once
// A row of widgets that wraps onto further rows where the width it is given cannot hold them
// side by side, so that none is cut or hidden in an overflow menu. Each widget keeps its own
// width and is centred on its row's height. Its minimum and preferred width are those of its
// widest widget, so a widget's text that changes (a message count) moves nothing around it.

#include <QLayout>
#include <QList>

class WrapLayout : public QLayout
{
public:
    explicit WrapLayout(QWidget *parent = nullptr, int spacing = 4);
    ~WrapLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the visible items in `rect` (only measures when `place` is false); returns the
    // height used.
    int arrange(const QRect &rect, bool place) const;

    QList<QLayoutItem *> m_items;
};
