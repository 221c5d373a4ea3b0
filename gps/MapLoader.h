#pragma once
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QString>

#include <memory>

class QNetworkReply;

// Turns a tile position of the current source and zoom into an image: from the process-wide
// pixmap cache, from the disk cache below TileSource::tilesDir(), or downloaded from the
// source's server. Cached tiles are emitted before loadTile returns; downloads later.
class MapLoader : public QObject
{
    Q_OBJECT
public:
    explicit MapLoader(QObject *parent = nullptr);
    ~MapLoader() override;

    // "<source dir>/z<zoom>/<x/1024>/x<x>/<y/1024>/y<y>.png" of the current source and zoom.
    QString tileKey(const QPoint &pos) const;
    void saveTile(const QString &key, const QByteArray &bytes);
    bool loadTileFile(const QString &key, QPixmap &image);

    // A download that goes this long without progress is given up, so that a dead server
    // cannot pile up pending replies.
    static constexpr int DefaultTransferTimeoutMs = 15000;
    void setTransferTimeout(int ms);
    int transferTimeout() const;
    // Downloads started and not yet finished or aborted.
    int pendingCount() const;
    static const char *const UserAgent;
    // A tile is some KB; a reply or a cached file past this is no tile and is refused unread.
    static constexpr int MaxTileBytes = 4 << 20;

signals:
    void loaded(const QPoint &pos, const QPixmap &image);

public slots:
    // Aborts every pending download; none of them emits or stores anything.
    void update();
    void loadTile(const QPoint &pos);

private:
    void replyFinished();
    void refuse(QNetworkReply *reply, const QString &why);
    void reportFailure(const QString &function, const QString &what, const QString &why);

    struct Private;
    std::unique_ptr<Private> d;
};
