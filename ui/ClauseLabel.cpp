/*
 * Lays the label's text out in a throwaway QTextDocument every time, so the size hints,
 * height-for-width and painting all agree on the same lines. textFor picks one line or a line per
 * clause from the document's ideal width. layOut applies the label's font, alignment and text
 * width to the document. paintEvent then positions the document for vertical alignment and draws
 * it in the label's foreground colour.
 */
#include "ClauseLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QtMath>

namespace {
const QString ClauseBreak = QStringLiteral(", ");
const QString ClauseLineBreak = QStringLiteral(",<br>");
} // namespace

// The label's width less its contents margins and twice margin(), never below 0. Example: 200 px
// wide, 4 px margins on each side, margin 2 gives 200 - 8 - 4 = 188.
int ClauseLabel::textWidth(int width) const
{
    const QMargins m = contentsMargins();
    return qMax(0, width - m.left() - m.right() - 2 * margin());
}

QString ClauseLabel::textFor(int room) const
{
    // A negative room means no bound, so the text is never broken.
    if (room < 0)
        return text();
    QTextDocument document;
    document.setDefaultFont(font());
    document.setDocumentMargin(0);
    document.setHtml(text());
    // The text is set as HTML, so replacing every ", " with ",<br>" puts each clause on its own
    // line. This happens only when the one-line width exceeds the room.
    return document.idealWidth() > room ? QString(text()).replace(ClauseBreak, ClauseLineBreak) : text();
}

void ClauseLabel::layOut(QTextDocument &document, int room) const
{
    document.setDefaultFont(font());
    document.setDocumentMargin(0);
    document.setDefaultTextOption(QTextOption(alignment()));
    document.setHtml(textFor(room));
    // A room of -1 sets a negative text width, which turns wrapping off; that is the one-line
    // layout sizeHint measures.
    document.setTextWidth(room);
}

QString ClauseLabel::laidOutText(int width) const
{
    // A negative `width` stands for the label's current width.
    return textFor(textWidth(width < 0 ? this->width() : width));
}

int ClauseLabel::heightForWidth(int width) const
{
    QTextDocument document;
    layOut(document, textWidth(width));
    const QMargins m = contentsMargins();
    return qCeil(document.size().height()) + m.top() + m.bottom() + 2 * margin();
}

QSize ClauseLabel::sizeHint() const
{
    // As wide as the text on one line, as a word-wrapped label asks.
    QTextDocument document;
    // The unbounded layout keeps the text unbroken, so idealWidth is the one-line width.
    layOut(document, -1);
    const QMargins m = contentsMargins();
    const int width = qCeil(document.idealWidth()) + m.left() + m.right() + 2 * margin();
    // The height is taken at that width, so it agrees with what heightForWidth would report.
    return QSize(width, heightForWidth(width));
}

QSize ClauseLabel::minimumSizeHint() const
{
    // The width is QLabel's own minimum; the height is taken from this label's clause layout at
    // that width.
    const int width = QLabel::minimumSizeHint().width();
    return QSize(width, heightForWidth(width));
}

void ClauseLabel::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextDocument document;
    layOut(document, room.width());
    const int height = qCeil(document.size().height());
    int top = room.top();
    // The default is top alignment. For bottom alignment with a room 50 px high and text 20 px
    // high, the text starts 30 px lower.
    if (alignment() & Qt::AlignVCenter)
        top += (room.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += room.height() - height;
    painter.translate(room.left(), top);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // Text takes the foreground-role colour, so a colour set on the label's palette reaches the
    // document.
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    // The clip is in translated coordinates, so it starts at 0,0 and covers the text room.
    context.clip = QRectF(0, 0, room.width(), room.height());
    document.documentLayout()->draw(&painter, context);
}
