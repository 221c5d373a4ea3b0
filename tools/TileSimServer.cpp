/*
 * Serves map tiles over HTTP, one request per connection, and records every request.
 * onNewConnection() wires each socket's readyRead to onReadyRead(), which gathers the header in a
 * socket property until the blank line, then parses it, stores it in m_requests, emits
 * requestReceived and calls respond(), after m_options.delayMs if that is set. respond() takes
 * status and body from answer(), may replace a 200 with a drawn error (m_random), a cached
 * oversized PNG or a flood. flood() then writes the filler in pieces as the socket drains, keeping
 * the bytes still owed in another socket property.
 */
#include "TileSimServer.h"

#include <QDebug>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

// A request whose header is still unterminated past this many bytes gets 431 and is closed.
constexpr int MaxHeaderBytes = 16384;
constexpr int FloodChunk = 65536;
// Per-socket state lives in dynamic properties, so the server keeps no map from socket to state.
const char *const kBufferProperty = "tilesimBuffer";
const char *const kFloodLeftProperty = "tilesimFloodLeft";

QByteArray htmlPage(int status, const QByteArray &reason)
{
    return "<!DOCTYPE html><html><head><title>" + QByteArray::number(status) + ' ' + reason
        + "</title></head><body><h1>" + reason + "</h1></body></html>\n";
}

// Codes not listed get the phrase "Status", so an errorStatus of 418 is sent as "418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QPair<int, QByteArray> error(int status)
{
    return {status, htmlPage(status, reasonPhrase(status))};
}

// A whole number from 0 to max, or -1.
int number(const QUrlQuery &query, const char *key, qint64 max)
{
    // A missing key gives an empty value, which toLongLong rejects, so absent and malformed
    // parameters both yield -1.
    bool ok = false;
    const qint64 v = query.queryItemValue(QLatin1String(key)).toLongLong(&ok);
    return ok && v >= 0 && v <= max ? int(v) : -1;
}

// The level is limited to 0–30, so the largest index, 2^30−1, still fits an int. x and y must lie
// within 0 to 2^level−1. Example: at level 0 only x=0, y=0 is a tile, and x=1 gives 404.
QPair<int, QByteArray> tile(TileImage::Source source, const QUrlQuery &query, const char *xKey,
                            const char *yKey, const char *levelKey)
{
    const int level = number(query, levelKey, 30);
    if (level < 0)
        return error(404);
    const qint64 last = (qint64(1) << level) - 1;
    const int x = number(query, xKey, last);
    const int y = number(query, yKey, last);
    if (x < 0 || y < 0)
        return error(404);
    return {200, TileImage::png(source, x, y, level)};
}

} // namespace

// Returns the first header with a matching name, so on duplicates the first one wins.
QByteArray TileSimRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

// m_options is declared before m_random, so it is already built and its default seed is what the
// generator starts from.
TileSimServer::TileSimServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_random(quint32(m_options.seed))
{
    connect(m_server, &QTcpServer::newConnection, this, &TileSimServer::onNewConnection);
}

TileSimServer::~TileSimServer() = default;

bool TileSimServer::listen(const QHostAddress &address, quint16 port)
{
    // Port 0 lets the system choose a port. port() then reports the one in use, and errorString()
    // gives the reason on failure.
    if (m_server->listen(address, port))
        return true;
    qWarning() << "TileSimServer" << "listen" << address.toString() << port << m_server->errorString();
    return false;
}

QString TileSimServer::errorString() const { return m_server->errorString(); }
quint16 TileSimServer::port() const { return m_server->serverPort(); }

QString TileSimServer::hostAndPort() const
{
    const QHostAddress address = m_server->serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
        : address.toString();
    return host + QLatin1Char(':') + QString::number(port());
}

// Reseeding on every setOptions makes the error draws repeat for the same seed.
void TileSimServer::setOptions(const TileSimOptions &options)
{
    m_options = options;
    m_random.seed(quint32(options.seed));
}

TileSimOptions TileSimServer::options() const { return m_options; }
QVector<TileSimRequest> TileSimServer::requests() const { return m_requests; }
void TileSimServer::clearRequests() { m_requests.clear(); }

QPair<int, QByteArray> TileSimServer::answer(const QByteArray &target)
{
    // The target is appended to a fixed scheme and host. A target that does not start with '/'
    // merges into the host name and leaves an empty path, which ends in 404.
    const QUrl url(QStringLiteral("http://tiles") + QString::fromLatin1(target));
    if (!url.isValid())
        return error(400);
    const QUrlQuery query(url);
    const auto value = [&query](const char *key) { return query.queryItemValue(QLatin1String(key)); };
    if (url.path() == QLatin1String("/appmaptile")) {
        if (value("style") == QLatin1String("7"))
            return tile(TileImage::Source::Amap, query, "x", "y", "z");
        if (value("style") == QLatin1String("6"))
            return tile(TileImage::Source::AmapSat, query, "x", "y", "z");
        return error(404);
    }
    if (url.path() == QLatin1String("/DataServer")) {
        // The token is checked before the layer, so a request without tk gets 403 even when T is
        // unknown. With a token and an unknown T it falls through to 404.
        if (value("tk").isEmpty())
            return error(403);
        if (value("T") == QLatin1String("vec_w"))
            return tile(TileImage::Source::Tianditu, query, "X", "Y", "L");
        if (value("T") == QLatin1String("img_w"))
            return tile(TileImage::Source::TdtSat, query, "X", "Y", "L");
    }
    return error(404);
}

void TileSimServer::onNewConnection()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // The socket deletes itself once the peer or the server closes it. This connection has the
        // socket as receiver, so later disconnect(this) calls leave it in place.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    }
}

void TileSimServer::onReadyRead(QTcpSocket *socket)
{
    // Adds the new bytes to what earlier readyRead calls kept, since a header can arrive in
    // several pieces.
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // The size limit applies only while no terminator has been seen. Once the blank line is
        // found, a header of any size is parsed.
        if (buffer.size() > MaxHeaderBytes) {
            // Cuts every connection from the socket to this server, the readyRead lambda among
            // them, so nothing more is read from it.
            socket->disconnect(this);
            socket->write("HTTP/1.1 431 " + reasonPhrase(431) + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    // Any bytes after the blank line, such as a body, are ignored.
    socket->disconnect(this);  // one request per connection
    // Lines are split on '\n' and trimmed later, which also removes the '\r' of each CRLF.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    TileSimRequest request;
    // The request line is split on single spaces: part 0 is the method, part 1 the target. Missing
    // parts become empty arrays.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        // Lines with no colon, or one in the first position, are skipped as headers.
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    m_requests.append(request);
    emit requestReceived(request);
    // The socket is the timer's context, so if it is deleted after a disconnect before the delay
    // ends, the reply is never attempted. The request is captured by copy.
    if (m_options.delayMs > 0)
        QTimer::singleShot(m_options.delayMs, socket, [this, socket, request] { respond(socket, request); });
    else
        respond(socket, request);
}

void TileSimServer::respond(QTcpSocket *socket, const TileSimRequest &request)
{
    QPair<int, QByteArray> reply;
    // Methods other than GET get 405 and never take part in the error draw.
    if (request.method != "GET") {
        reply = error(405);
    } else {
        reply = answer(request.target);
        // Only a successful tile can be turned into an error, and only when the draw falls below
        // errorRate. An errorStatus of 200 keeps the status but sends the HTML page.
        if (reply.first == 200 && m_options.errorRate > 0.0 && m_random.generateDouble() < m_options.errorRate)
            reply = error(m_options.errorStatus);
    }
    // Flood and huge answers replace any 200, including an error page drawn with status 200. When
    // flooding, the body chosen here is never sent.
    const bool flooding = reply.first == 200 && m_options.floodBytes > 0;
    if (reply.first == 200 && m_options.hugeSide > 0) {
        // The oversized PNG is rebuilt only when the configured side changes.
        if (m_hugeSide != m_options.hugeSide) {
            m_hugePng = TileImage::hugePng(m_options.hugeSide);
            m_hugeSide = m_options.hugeSide;
        }
        reply.second = m_hugePng;
    }
    // The type is PNG only for a flood or a body with the PNG signature, so error pages go out as
    // HTML.
    const bool png = flooding || reply.second.startsWith("\x89PNG");
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.first) + ' ' + reasonPhrase(reply.first) + "\r\n";
    head += "Content-Type: " + QByteArray(png ? "image/png" : "text/html; charset=utf-8") + "\r\n";
    // An undeclared flood has no Content-Length, and Connection: close makes the server's close
    // the end of the body.
    if (!flooding || m_options.floodDeclared) {
        const qint64 length = flooding ? m_options.floodBytes : reply.second.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    if (!flooding) {
        socket->write(head + reply.second);
        socket->disconnectFromHost();
        return;
    }
    // Written as the client takes it, so that the stand-in itself never holds the body.
    socket->write(head + QByteArray("\x89PNG\r\n\x1a\n", 8));
    // The 8 signature bytes already written count towards floodBytes.
    socket->setProperty(kFloodLeftProperty, m_options.floodBytes - 8);
    // Each drained write calls flood() again, which keeps the socket's queue topped up until the
    // flood is done.
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { flood(socket); });
    flood(socket);
}

void TileSimServer::flood(QTcpSocket *socket)
{
    qint64 left = socket->property(kFloodLeftProperty).toLongLong();
    // The remaining count is read first. Once the socket has left the connected state, nothing
    // more is written.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    static const QByteArray filler(FloodChunk, 'F');
    // Keeps at most about four chunks (256 KiB) queued. Example: with 1,000,000 bytes left and an
    // empty queue, four 65536-byte chunks go out and 737856 remain for later calls.
    while (left > 0 && socket->bytesToWrite() < 4 * FloodChunk) {
        const qint64 n = std::min<qint64>(left, FloodChunk);
        socket->write(filler.constData(), n);
        left -= n;
    }
    socket->setProperty(kFloodLeftProperty, left);
    // Cutting the connection to this stops further bytesWritten calls. disconnectFromHost() still
    // lets queued bytes go out before closing.
    if (left == 0) {
        socket->disconnect(this);
        socket->disconnectFromHost();
    }
}
