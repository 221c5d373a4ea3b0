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
    format.setBorder(0);
    format.setMargin(0);
    format.setPadding(0);
    format.setBottomMargin(0);
    format.setLeftMargin(0);
    root->setFrameFormat(format);
    doc->adjustSize();
    doc->setPageSize(QSizeF(width, QWIDGETSIZE_MAX));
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
    static const bool installed = [] {
        QwtText::setTextEngine(PlainLabel, new LabelTextEngine(false));
        QwtText::setTextEngine(RichLabel, new LabelTextEngine(true));
        return true;
    }();
    Q_UNUSED(installed)
}

LabelTextEngine::Entry &LabelTextEngine::entry(const QString &text, const QFont &font, int flags) const
{
    auto it = m_entries.find(text);
    if (it != m_entries.end() && it->font == font && it->flags == flags)
        return *it;
    if (it == m_entries.end() && m_entries.size() >= kMostEntries)
        m_entries.clear();
    Entry fresh;
    fresh.font = font;
    fresh.flags = flags;
    return m_entries[text] = fresh;
}

double LabelTextEngine::heightForWidth(const QFont &font, int flags, const QString &text, double width) const
{
    return m_qwt->heightForWidth(font, flags, text, width);
}

QSizeF LabelTextEngine::textSize(const QFont &font, int flags, const QString &text) const
{
    Entry &e = entry(text, font, flags);
    if (!e.size.isValid())
        e.size = m_qwt->textSize(font, flags, text);
    return e.size;
}

bool LabelTextEngine::mightRender(const QString &text) const { return m_qwt->mightRender(text); }

void LabelTextEngine::textMargins(const QFont &font, const QString &text, double &left, double &right, double &top,
                                  double &bottom) const
{
    // Margins do not depend on the flags; the entry keeps those it was made with.
    auto it = m_entries.find(text);
    Entry &e = it != m_entries.end() && it->font == font ? *it : entry(text, font, 0);
    if (!e.marginsKnown) {
        m_qwt->textMargins(font, text, e.margins[0], e.margins[1], e.margins[2], e.margins[3]);
        e.marginsKnown = true;
    }
    left = e.margins[0];
    right = e.margins[1];
    top = e.margins[2];
    bottom = e.margins[3];
}

void LabelTextEngine::draw(QPainter *painter, const QRectF &rect, int flags, const QString &text) const
{
    // A font sized in points is scaled to the device by Qwt itself: left to it.
    if (!m_rich || painter->font().pixelSize() < 0) {
        m_qwt->draw(painter, rect, flags, text);
        return;
    }
    Entry &e = entry(text, painter->font(), flags);
    if (!e.document || e.documentWidth != rect.width()) {
        e.document = layOut(text, flags, painter->font(), rect.width());
        e.documentWidth = rect.width();
    }
    QAbstractTextDocumentLayout *layout = e.document->documentLayout();
    const double height = layout->documentSize().height();
    double y = rect.y();
    if (flags & Qt::AlignBottom)
        y += rect.height() - height;
    else if (flags & Qt::AlignVCenter)
        y += (rect.height() - height) / 2;
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, painter->pen().color());
    painter->save();
    painter->translate(rect.x(), y);
    layout->draw(painter, context);
    painter->restore();
}
