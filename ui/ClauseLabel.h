#pragma once
// A status label whose text breaks only between its clauses (", "): on one line where it
// fits, otherwise a line for each clause. Broken wherever the width ran out, a short Chinese
// status left a lone character ("止") on a line of its own. The text stays as it was set
// (the binding and the readers of the label see it unchanged); only its lines are chosen here.

#include <QLabel>

class QTextDocument;

class ClauseLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The text as drawn at `width` (the label's own contents width by default): the text
    // itself, or the text with a line break after each clause.
    QString laidOutText(int width = -1) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The room for the text in a label `width` wide.
    int textWidth(int width) const;
    // The text to draw in `room` pixels (-1: no bound).
    QString textFor(int room) const;
    void layOut(QTextDocument &document, int room) const;
};
