/*
 * Draws a 256×256 RGB tile into a flat pixel buffer and packs it as a PNG built by hand, with no
 * image library. png() fills a Canvas with the source's shade, a darker one-pixel border and a
 * grid, then prints the source name and the tile's x, y and level with the dot font. encodePng()
 * puts a filter byte before each row, compresses the rows with qCompress and hands the zlib stream
 * to pngOf(), which writes the IHDR, IDAT and IEND chunks, each followed by its CRC. hugePng()
 * never uses a Canvas: it streams identical zero rows through zlib itself, so the pixels are never
 * held in memory.
 */
#include "TileImage.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr int Side = 256;
constexpr int GlyphW = 5;
constexpr int GlyphH = 7;
constexpr int Dot = 3;  // screen pixels per font dot

// Each row string holds GlyphW characters and '#' marks a lit dot, so a glyph is GlyphW×GlyphH
// dots, top row first.
struct Glyph {
    char c;
    const char *rows[GlyphH];
};

// A small dot font with just the characters the tiles need.
const Glyph kFont[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'a', {"     ", "     ", " ### ", "    #", " ####", "#   #", " ####"}},
    {'d', {"    #", "    #", " ## #", "#  ##", "#   #", "#   #", " ####"}},
    {'i', {"  #  ", "     ", " ##  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'m', {"     ", "     ", "## # ", "# # #", "# # #", "#   #", "#   #"}},
    {'n', {"     ", "     ", "# ## ", "##  #", "#   #", "#   #", "#   #"}},
    {'p', {"     ", "     ", "#### ", "#   #", "#### ", "#    ", "#    "}},
    {'s', {"     ", "     ", " ####", "#    ", " ### ", "    #", "#### "}},
    {'t', {" #   ", " #   ", "###  ", " #   ", " #   ", " #  #", "  ## "}},
    {'u', {"     ", "     ", "#   #", "#   #", "#   #", "#  ##", " ## #"}},
    {'x', {"     ", "     ", "#   #", " # # ", "  #  ", " # # ", "#   #"}},
    {'y', {"     ", "     ", "#   #", "#   #", " ####", "    #", " ### "}},
    {'z', {"     ", "     ", "#####", "   # ", "  #  ", " #   ", "#####"}},
    {'=', {"     ", "     ", "#####", "     ", "#####", "     ", "     "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
};

// Linear search of kFont. Characters it lacks, such as capitals, give nullptr. The '-' glyph
// covers negative numbers, which png() prints as given.
const Glyph *glyph(char c)
{
    for (const Glyph &g : kFont) {
        if (g.c == c)
            return &g;
    }
    return nullptr;  // drawn as a blank
}

struct Canvas {
    // A plain buffer: GCC's overflow check misreads writes through QByteArray::data()
    // under the sanitizers.
    std::vector<char> rgb = std::vector<char>(size_t(Side * Side * 3), '\0');

    // Pixels outside the canvas are dropped without notice, so text that runs past the right edge
    // is clipped rather than wrapping. The colour is 0xRRGGBB and is stored as three bytes in R,
    // G, B order.
    void set(int x, int y, unsigned colour)
    {
        if (x < 0 || y < 0 || x >= Side || y >= Side)
            return;
        char *p = rgb.data() + (y * Side + x) * 3;
        p[0] = char((colour >> 16) & 0xff);
        p[1] = char((colour >> 8) & 0xff);
        p[2] = char(colour & 0xff);
    }

    // Each lit dot becomes a Dot×Dot block, so one glyph covers 15×21 screen pixels.
    void text(int x, int y, const QByteArray &s, unsigned colour)
    {
        for (char c : s) {
            if (const Glyph *g = glyph(c)) {
                for (int r = 0; r < GlyphH; ++r)
                    for (int col = 0; col < GlyphW; ++col)
                        if (g->rows[r][col] == '#')
                            for (int dy = 0; dy < Dot; ++dy)
                                for (int dx = 0; dx < Dot; ++dx)
                                    set(x + col * Dot + dx, y + r * Dot + dy, colour);
            }
            // Advances by 18 pixels per character, including characters with no glyph, which
            // leaves a blank cell. "x=1073741823" (x at level 30) is 12 characters, 216 pixels
            // from x=16, so it still ends before pixel 256.
            x += (GlyphW + 1) * Dot;
        }
    }
};

// Subtracts `by` from each of the three 8-bit channels and clamps at zero, so channels never wrap
// into a neighbour. Example: 0xf6f0e2 darkened by 22 gives 0xe0dacc, and a channel of 0x10
// darkened by 22 becomes 0x00.
unsigned darker(unsigned colour, int by)
{
    unsigned out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const int c = std::max(0, int((colour >> shift) & 0xff) - by);
        out |= unsigned(c) << shift;
    }
    return out;
}

// The CRC-32 that PNG chunks carry. The 256-entry lookup table is built on first use and shared by
// every later call.
quint32 crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // The register starts at all ones and the result is inverted, as the PNG CRC requires.
    quint32 c = 0xffffffffu;
    for (char byte : data)
        c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void appendBigEndian(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// Writes one PNG chunk: a 4-byte big-endian data length, the 4-byte type, the data, then the CRC.
// The CRC covers the type and the data but not the length. `type` must point to at least 4
// characters.
void appendChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    appendBigEndian(out, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out.append(typed);
    appendBigEndian(out, crc32(typed));
}

// An RGB PNG of width x height around a zlib stream of its filtered rows.
QByteArray pngOf(int width, int height, const QByteArray &zlibRows)
{
    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    header.append(char(8));  // bits per sample
    header.append(char(2));  // RGB
    header.append(3, '\0');  // deflate, adaptive filtering, no interlace

    // The fixed 8-byte PNG signature must come first. IHDR must precede IDAT, and IEND closes the
    // file.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlibRows);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// Expects Side×Side×3 bytes. Each of the 256 rows becomes 1 filter byte plus 768 pixel bytes,
// 196864 bytes in all, which is what the reserve makes room for.
QByteArray encodePng(const std::vector<char> &rgb)
{
    QByteArray raw;
    raw.reserve(Side * (1 + Side * 3));
    for (int y = 0; y < Side; ++y) {
        raw.append('\0');  // filter: none
        raw.append(rgb.data() + y * Side * 3, Side * 3);
    }
    return pngOf(Side, Side, qCompress(raw).mid(4));  // qCompress: 4 length bytes + a zlib stream
}

} // namespace

namespace TileImage {

QString sourceName(Source source)
{
    switch (source) {
    case Source::Amap: return QStringLiteral("amap");
    case Source::AmapSat: return QStringLiteral("amapsat");
    case Source::Tianditu: return QStringLiteral("tianditu");
    case Source::TdtSat: return QStringLiteral("tdtsat");
    }
    return QString();
}

unsigned background(Source source)
{
    switch (source) {
    case Source::Amap: return 0xf6f0e2;
    case Source::AmapSat: return 0xc4d2ba;
    case Source::Tianditu: return 0xe2ecf6;
    case Source::TdtSat: return 0xd6ccbe;
    }
    return 0xffffff;
}

// Every pixel is written, so the Canvas's zero fill never shows through.
QByteArray png(Source source, int x, int y, int level)
{
    Canvas canvas;
    const unsigned shade = background(source);
    const unsigned grid = darker(shade, 22);
    const unsigned edge = darker(shade, 70);
    for (int py = 0; py < Side; ++py) {
        for (int px = 0; px < Side; ++px) {
            unsigned c = shade;
            // The border takes precedence over the grid. Grid lines fall on every 32nd row and
            // column (32, 64 … 224); 0 already belongs to the border.
            if (px == 0 || py == 0 || px == Side - 1 || py == Side - 1)
                c = edge;
            else if (px % 32 == 0 || py % 32 == 0)
                c = grid;
            canvas.set(px, py, c);
        }
    }
    // Text ink is the shade darkened by 150 per channel, so on a light shade it is much darker
    // than the grid (22) and the border (70).
    const unsigned ink = darker(shade, 150);
    // The four lines start 48 pixels apart, leaving 27 pixels between glyphs that are 21 pixels
    // tall.
    canvas.text(16, 40, sourceName(source).toLatin1(), ink);
    canvas.text(16, 88, "x=" + QByteArray::number(x), ink);
    canvas.text(16, 136, "y=" + QByteArray::number(y), ink);
    canvas.text(16, 184, "z=" + QByteArray::number(level), ink);
    return encodePng(canvas.rgb);
}

// Builds a PNG declaring side×side black pixels while holding only one row and one output buffer.
// With side 12000 a row is 36001 bytes, and all 12000 rows pass through the deflater one at a
// time.
QByteArray hugePng(int side)
{
    // Every row is its filter byte (none) and black pixels: all zeros, fed row by row.
    const QByteArray row(1 + 3 * side, '\0');
    QByteArray out;
    z_stream z{};
    // A non-positive side, or a deflater that fails to start, gives an empty array instead of a
    // PNG.
    if (side <= 0 || deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        return QByteArray();
    char buffer[65536];
    for (int y = 0; y < side; ++y) {
        // Only the last row is deflated with Z_FINISH, so the output is a single complete zlib
        // stream.
        const int flush = y + 1 == side ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
        z.avail_in = uInt(row.size());
        // A full output buffer (avail_out 0) may mean deflate has more pending, so it is called
        // again until a call leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, int(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    // Only complete input reaches pngOf(): the deflater is released first, and `out` already holds
    // the whole stream.
    return pngOf(side, side, out);
}

} // namespace TileImage
