#pragma once
#include <QByteArray>
#include <QString>

// Generated stand-in tiles: a 256x256 RGB PNG in the source's shade with a light grid and
// the source's name, the column, row and level written on it. Needs Qt Core and zlib only.
namespace TileImage {

enum class Source { Amap, AmapSat, Tianditu, TdtSat };

QByteArray png(Source source, int x, int y, int level);
QString sourceName(Source source);  // "amap", "amapsat", "tianditu", "tdtsat"

// The shade a tile of this source is filled with, 0xRRGGBB.
unsigned background(Source source);

// A valid black RGB PNG of side x side pixels, made without holding its pixels: a tile
// server's decompression bomb (12000 gives about 420 KB that decode to over 500 MB).
QByteArray hugePng(int side);

} // namespace TileImage
