/*
 * Answers Qwt's text requests through a Qwt plain or rich text engine while caching the results
 * per text. Sizes and margins are kept in one hash and drawing layouts in another; entry reuses an
 * entry only when font and flags match, else starts it afresh, and empties a full hash. install
 * registers one plain and one rich instance, once, under the PlainLabel and RichLabel formats.
 */
#include "LabelTextEngine.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QWidget>

namespace {

// Labels a set of axes shows at once, with room for those of the times of day that change
// every second.
constexpr int kMostEntries = 512;

// A rich-text label laid out as Qwt lays out its rich text for drawing.
std::shared_ptr<QTextDocument> layOut(const QString &text, int flags, const QFont &font, double width)
{
    // Undo is off because the document is only laid out and drawn, never edited.
    auto doc = std::make_shared<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(font);
    doc->setHtml(text);
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode((flags & Qt::TextWordWrap) ? QTextOption::WordWrap : QTextOption::NoWrap);
    option.setAlignment(static_cast<Qt::Alignment>(flags));
    doc->setDefaultTextOption(option);
    QTextFrame *root = doc->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    // With no frame border, margin or padding the text starts at the rectangle's corner.
    format.setBorder(0);
    format.setMargin(0);
    format.setPadding(0);
    format.setBottomMargin(0);
    format.setLeftMargin(0);
    root->setFrameFormat(format);
    doc->adjustSize();
    doc->setPageSize(QSizeF(width, QWIDGETSIZE_MAX));
    // Calling documentLayout makes the layout exist before the first draw.
    doc->documentLayout();
    return doc;
}

}  // namespace

LabelTextEngine::LabelTextEngine(bool rich)
    : m_rich(rich)
{
    if (rich)
        m_qwt = std::make_unique<QwtRichTextEngine>();
    else
        m_qwt = std::make_unique<QwtPlainTextEngine>();
}

LabelTextEngine::~LabelTextEngine() = default;

void LabelTextEngine::install()
{
    // The static is initialized once, so the engines are registered once however often install is
    // called.
    static const bool installed = [] {
        QwtText::setTextEngine(PlainLabel, new LabelTextEngine(false));
        QwtText::setTextEngine(RichLabel, new LabelTextEngine(true));
        return true;
    }();
    Q_UNUSED(installed)
}

template <class Entry>
Entry &LabelTextEngine::entry(QHash<QString, Entry> &entries, const QString &text, const QFont &font, int flags)
{
    // One entry is kept per text; the same text asked with another font or flags replaces the
    // entry and loses its cached values.
    auto it = entries.find(text);
    if (it != entries.end() && it->font == font && it->flags == flags)
        return *it;
    // Only a new text can overflow: with 512 entries the 513th text clears the hash, which then
    // holds just that one.
    if (it == entries.end() && entries.size() >= kMostEntries)
        entries.clear();
    Entry fresh;
    fresh.font = font;
    fresh.flags = flags;
    return entries[text] = fresh;
}

double LabelTextEngine::heightForWidth(const QFont &font, int flags, const QString &text, double width) const
{
    // Heights for a width are not cached.
    return m_qwt->heightForWidth(font, flags, text, width);
}

QSizeF LabelTextEngine::textSize(const QFont &font, int flags, const QString &text) const
{
    Measure &e = entry(m_measures, text, font, flags);
    // A default QSizeF is invalid, which marks a size not yet measured.
    if (!e.size.isValid())
        e.size = m_qwt->textSize(font, flags, text);
    return e.size;
}

bool LabelTextEngine::mightRender(const QString &text) const { return m_qwt->mightRender(text); }

void LabelTextEngine::textMargins(const QFont &font, const QString &text, double &left, double &right, double &top,
                                  double &bottom) const
{
    // Margins do not depend on the flags; the entry keeps those it was made with.
    auto it = m_measures.find(text);
    // An entry made with any flags is reused when its font matches; otherwise one with flags 0 is
    // made.
    Measure &e = it != m_measures.end() && it->font == font ? *it : entry(m_measures, text, font, 0);
    if (!e.marginsKnown) {
        m_qwt->textMargins(font, text, e.margins[0], e.margins[1], e.margins[2], e.margins[3]);
        e.marginsKnown = true;
    }
    left = e.margins[0];
    right = e.margins[1];
    top = e.margins[2];
    bottom = e.margins[3];
}

void LabelTextEngine::drawPlain(QPainter *painter, const QRectF &rect, int flags, const QString &text) const
{
    Layout &e = entry(m_layouts, text, painter->font(), flags);
    if (!e.prepared) {
        e.plain.setText(text);
        e.plain.setTextFormat(Qt::PlainText);
        // Prepared once with the painter's font, the static text is then drawn at each paint
        // without being laid out again.
        e.plain.setPerformanceHint(QStaticText::AggressiveCaching);
        e.plain.prepare(QTransform(), painter->font());
        e.prepared = true;
    }
    const QSizeF size = e.plain.size();
    // Left and top are kept when no horizontal or vertical alignment flag is given.
    double x = rect.left();
    if (flags & Qt::AlignRight)
        x = rect.right() - size.width();
    else if (flags & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - size.width()) / 2;
    double y = rect.top();
    if (flags & Qt::AlignBottom)
        y = rect.bottom() - size.height();
    else if (flags & Qt::AlignVCenter)
        y = rect.top() + (rect.height() - size.height()) / 2;
    painter->drawStaticText(QPointF(x, y), e.plain);
}

void LabelTextEngine::draw(QPainter *painter, const QRectF &rect, int flags, const QString &text) const
{
    // A font sized in points is scaled to the device by Qwt itself: left to it.
    if (painter->font().pixelSize() < 0) {
        m_qwt->draw(painter, rect, flags, text);
        return;
    }
    if (!m_rich) {
        drawPlain(painter, rect, flags, text);
        return;
    }
    Layout &e = entry(m_layouts, text, painter->font(), flags);
    // The document is laid out again only when the rectangle's width changes, as wrapping depends
    // on it.
    if (!e.document || e.width != rect.width()) {
        e.document = layOut(text, flags, painter->font(), rect.width());
        e.width = rect.width();
    }
    QAbstractTextDocumentLayout *layout = e.document->documentLayout();
    const double height = layout->documentSize().height();
    double y = rect.y();
    // Horizontal alignment comes from the document's text option; the vertical place is set here
    // from the laid-out height.
    if (flags & Qt::AlignBottom)
        y += rect.height() - height;
    else if (flags & Qt::AlignVCenter)
        y += (rect.height() - height) / 2;
    QAbstractTextDocumentLayout::PaintContext context;
    // The text takes the painter's pen colour.
    context.palette.setColor(QPalette::Text, painter->pen().color());
    painter->save();
    painter->translate(rect.x(), y);
    layout->draw(painter, context);
    painter->restore();
}
