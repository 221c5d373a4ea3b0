// The two map pins, drawn from SVG text of our own.
#include "GPSMap.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {

// An arrowhead pointing up (north before it is turned to the course): the left half light,
// the right half dark, so the direction reads at a glance; a round hole at its centre, the
// point it turns about, keeps the position under it visible.
const char kLocationSvg[] = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="512pt" height="512pt" viewBox="0 0 512 512">
  <path fill="#7fb9ff" fill-rule="evenodd"
        d="M256,16 L64,496 L256,400 Z M256,208 A48,48 0 0,0 256,304 Z"/>
  <path fill="#0080ff" fill-rule="evenodd"
        d="M256,16 L256,400 L448,496 Z M256,208 A48,48 0 0,1 256,304 Z"/>
</svg>
)svg";

// A flag on a pole whose foot, the green dot at the centre, sits on the marked point.
const char kMarkSvg[] = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="232.4" height="232.4" viewBox="0 0 232.4 232.4">
  <rect x="112.7" y="14" width="7" height="102.2" fill="#1A1A1A"/>
  <path d="M119.7,14 L204,42 L119.7,72 Z" fill="#E21B1B"/>
  <circle cx="116.2" cy="116.2" r="11" fill="#63B72F" stroke="#000000" stroke-width="3"/>
</svg>
)svg";

QPixmap renderSvg(const char *svg)
{
    QSvgRenderer renderer{QByteArray(svg)};
    QPixmap pixmap(renderer.defaultSize());
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

} // namespace

QPixmap GPSMap::locPix()
{
    return renderSvg(kLocationSvg);
}

QPixmap GPSMap::markPix()
{
    return renderSvg(kMarkSvg);
}
