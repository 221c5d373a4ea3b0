#pragma once
// The text engine of the plots' tick labels. The axes measure and draw the same few labels
// at every redraw; Qwt's own engines measure a label's margins anew each time and lay a
// rich-text label (a power of ten) out in a new text document for each measure and each
// draw. This engine keeps, per label text and font, the measured size, the margins and
// the laid-out document, and draws from them: the same labels, drawn the same way, laid
// out once.

#include <QFont>
#include <QHash>
#include <QSizeF>
#include <QStaticText>
#include <QString>
#include <memory>
#include <qwt_text.h>
#include <qwt_text_engine.h>

class QTextDocument;

class LabelTextEngine : public QwtTextEngine
{
public:
    // The formats a label is made with, one per kind of text.
    static constexpr QwtText::TextFormat PlainLabel = QwtText::TextFormat(QwtText::OtherFormat + 1);
    static constexpr QwtText::TextFormat RichLabel = QwtText::TextFormat(QwtText::OtherFormat + 2);
    // Registers the engines of both formats with Qwt (once; Qwt owns them).
    static void install();

    ~LabelTextEngine() override;

    double heightForWidth(const QFont &font, int flags, const QString &text, double width) const override;
    QSizeF textSize(const QFont &font, int flags, const QString &text) const override;
    bool mightRender(const QString &text) const override;
    void textMargins(const QFont &font, const QString &text, double &left, double &right, double &top,
                     double &bottom) const override;
    void draw(QPainter *painter, const QRectF &rect, int flags, const QString &text) const override;

private:
    void drawPlain(QPainter *painter, const QRectF &rect, int flags, const QString &text) const;
    explicit LabelTextEngine(bool rich);

    // A text measured in a font.
    struct Measure {
        QFont font;
        int flags = 0;
        QSizeF size;  // invalid until measured
        bool marginsKnown = false;
        double margins[4] = {0, 0, 0, 0};
    };
    // A text laid out for drawing with a painter's font, flags and width: a rich text as
    // a document, a plain one as static text.
    struct Layout {
        QFont font;
        int flags = 0;
        double width = -1.0;
        std::shared_ptr<QTextDocument> document;
        QStaticText plain;
        bool prepared = false;
    };
    // The entry of a text, made anew when the font (or the flags) changed; the measures
    // and the layouts are asked for with fonts of different devices (the screen, the
    // painter's), so each keeps its own.
    template <class Entry>
    static Entry &entry(QHash<QString, Entry> &entries, const QString &text, const QFont &font, int flags);

    bool m_rich;
    std::unique_ptr<QwtTextEngine> m_qwt;  // measures and draws what is not kept
    mutable QHash<QString, Measure> m_measures;
    mutable QHash<QString, Layout> m_layouts;
};
