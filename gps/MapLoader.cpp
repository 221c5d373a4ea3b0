#include "MapLoader.h"

#include "TileSource.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmapCache>
#include <QVector>

namespace {

const char *const kIdProperty = "id";
const char *const kDirProperty = "sourceDir";
const char *const kZoomProperty = "zoom";

QString keyFor(const QString &sourceDir, int zoom, const QPoint &pos)
{
    return sourceDir
        + QStringLiteral("/z%1/%2/x%3/%4/y%5.png")
              .arg(zoom)
              .arg(pos.x() / 1024)
              .arg(pos.x())
              .arg(pos.y() / 1024)
              .arg(pos.y());
}

// Room above the bound for the last piece the network thread hands over, so that a body
// past the bound is seen as such rather than stalling on a full buffer.
constexpr qint64 ReadSlack = 256 * 1024;

// Stops a reply for good: its finished handler never runs and it goes at the next turn of
// the event loop (never inside a signal of its own).
void discard(QNetworkReply *reply)
{
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
}

QString tooLong(qint64 bytes)
{
    return QStringLiteral("%1 bytes, more than a tile can be").arg(bytes);
}

// The image of tile bytes, decoded only when its header says it is one whole tile: an image
// of another size (above all a small file that declares a huge one) is refused unread.
bool decodeTile(const QByteArray &bytes, int tileSize, QPixmap &image, QString *why)
{
    if (bytes.size() > MapLoader::MaxTileBytes) {
        *why = tooLong(bytes.size());
        return false;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid()) {
        *why = QStringLiteral("no image");
        return false;
    }
    if (size != QSize(tileSize, tileSize)) {
        *why = QStringLiteral("an image of %1 x %2 pixels").arg(size.width()).arg(size.height());
        return false;
    }
    const QImage decoded = reader.read();
    if (decoded.isNull()) {
        *why = QStringLiteral("an image that does not decode: ") + reader.errorString();
        return false;
    }
    image = QPixmap::fromImage(decoded);
    return true;
}

} // namespace

const char *const MapLoader::UserAgent = "Mozilla/5.0 (PC; U; Intel; Linux; en) AppleWebKit/420+ (KHTML, like Gecko)";

struct MapLoader::Private {
    TileSource &registry = TileSource::instance();
    std::unique_ptr<QNetworkAccessManager> network = std::make_unique<QNetworkAccessManager>();
    QVector<QNetworkReply *> pending;
    QString lastUrl;
    int transferTimeoutMs = MapLoader::DefaultTransferTimeoutMs;
    bool failureLogged = false;  // see reportFailure
};

MapLoader::MapLoader(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    QPixmapCache::setCacheLimit(100000);
}

MapLoader::~MapLoader()
{
    for (QNetworkReply *reply : qAsConst(d->pending)) {
        reply->disconnect();
        reply->abort();
        delete reply;  // not inside a signal of its own, and its manager goes next
    }
    d->pending.clear();
}

void MapLoader::setTransferTimeout(int ms)
{
    d->transferTimeoutMs = ms;
}

int MapLoader::transferTimeout() const
{
    return d->transferTimeoutMs;
}

int MapLoader::pendingCount() const
{
    return d->pending.size();
}

QString MapLoader::tileKey(const QPoint &pos) const
{
    return keyFor(d->registry.sourceDir(), d->registry.zoom(), pos);
}

void MapLoader::saveTile(const QString &key, const QByteArray &bytes)
{
    const QString root = d->registry.tilesDir();
    if (root.isEmpty())
        return;
    const QString path = root + key;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        qWarning() << "MapLoader" << "saveTile" << "cannot create folder" << info.absolutePath();
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        qWarning() << "MapLoader" << "saveTile" << path << file.errorString();
        file.remove();  // a half-written tile would hide the real one for ever
    }
}

bool MapLoader::loadTileFile(const QString &key, QPixmap &image)
{
    const QString root = d->registry.tilesDir();
    if (root.isEmpty())
        return false;
    QFile file(root + key);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Refused files are downloaded again and overwritten.
    QString why;
    if (file.size() > MaxTileBytes)
        why = tooLong(file.size());
    else if (decodeTile(file.readAll(), d->registry.tileSize(), image, &why))
        return true;
    reportFailure(QStringLiteral("loadTileFile"), file.fileName(), why);
    return false;
}

void MapLoader::reportFailure(const QString &function, const QString &what, const QString &why)
{
    // A dead or hostile server must not flood the log: its first failure only.
    if (d->failureLogged)
        return;
    d->failureLogged = true;
    qWarning() << "MapLoader" << function << "no tile from" << what << why;
}

void MapLoader::refuse(QNetworkReply *reply, const QString &why)
{
    d->pending.removeOne(reply);
    reportFailure(QStringLiteral("refuse"), reply->url().toString(), why);
    discard(reply);
}

void MapLoader::update()
{
    for (QNetworkReply *reply : qAsConst(d->pending))
        discard(reply);
    d->pending.clear();
}

void MapLoader::loadTile(const QPoint &pos)
{
    if (d->registry.sourceName().isEmpty())
        return;
    const QString key = tileKey(pos);
    QPixmap image;
    if (QPixmapCache::find(key, &image) || loadTileFile(key, image)) {
        emit loaded(pos, image);
        return;
    }
    QString url;
    d->registry.tileUrl(pos.x(), pos.y(), d->registry.zoom() - 1, url);
    if (url.isEmpty())
        return;  // no server configured for this source: cached tiles only
    d->lastUrl = url;
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", UserAgent);
    request.setTransferTimeout(d->transferTimeoutMs);
    QNetworkReply *reply = d->network->get(request);
    // The network thread reads no further ahead than this, and the body is cut off past the
    // bound as soon as its length is announced or reached.
    reply->setReadBufferSize(MaxTileBytes + ReadSlack);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > MaxTileBytes)
            refuse(reply, tooLong(length.toLongLong()));
    });
    // Not downloadProgress: Qt holds it back to one every 100 ms, and a body stalled on the
    // full buffer would then wait for the transfer time-out.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply->bytesAvailable() > MaxTileBytes)
            refuse(reply, tooLong(reply->bytesAvailable()));
    });
    d->pending.append(reply);
    reply->setProperty(kIdProperty, pos);
    reply->setProperty(kDirProperty, d->registry.sourceDir());
    reply->setProperty(kZoomProperty, d->registry.zoom());
    connect(reply, &QNetworkReply::finished, this, &MapLoader::replyFinished);
}

void MapLoader::replyFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    d->pending.removeOne(reply);
    reply->disconnect(this);
    reply->deleteLater();

    // Only a real tile may be cached: an error page, an empty body or an image that is no
    // tile would stay for ever.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString why;
    QPixmap image;
    if (reply->error() != QNetworkReply::NoError)
        why = reply->errorString();
    else if (status != 200)
        why = QStringLiteral("HTTP status %1").arg(status);
    const QByteArray bytes = why.isEmpty() ? reply->readAll() : QByteArray();
    if (!why.isEmpty() || !decodeTile(bytes, d->registry.tileSize(), image, &why)) {
        reportFailure(QStringLiteral("replyFinished"), reply->url().toString(), why);
        return;
    }

    // Filed under the source and zoom it was asked for, whatever is current now.
    const QPoint pos = reply->property(kIdProperty).toPoint();
    const QString dir = reply->property(kDirProperty).toString();
    const int zoom = reply->property(kZoomProperty).toInt();
    const QString key = keyFor(dir, zoom, pos);
    QPixmapCache::insert(key, image);
    saveTile(key, bytes);
    // A tile of another source or zoom than the map's would be drawn in the wrong place.
    if (dir == d->registry.sourceDir() && zoom == d->registry.zoom())
        emit loaded(pos, image);
}
