#pragma once
#include "TileImage.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPair>
#include <QRandomGenerator>
#include <QVector>

class QTcpServer;
class QTcpSocket;

// How the tile stand-in misbehaves on purpose.
struct TileSimOptions {
    int delayMs = 0;          // every answer this late
    double errorRate = 0.0;   // share of tile requests answered with an HTML error page
    int errorStatus = 500;    // status of those answers; 200 sends the page as if it were a tile
    quint64 seed = 1;         // of the error draw
    // Instead of tiles, answers that a client must refuse:
    qint64 floodBytes = 0;    // a body this long (PNG signature, then filler) written as the client takes it; 0: off
    bool floodDeclared = true;  // with its Content-Length; false: no length, the body ends when the server closes
    int hugeSide = 0;         // a valid PNG declaring hugeSide x hugeSide pixels; 0: off
};

// One request as the stand-in received it.
struct TileSimRequest {
    QByteArray method;
    QByteArray target;  // path and query
    QVector<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray &name) const;  // case-insensitive; empty when absent
};

// A small HTTP tile server for running the map without the internet: answers the Amap-style
// "/appmaptile" (style 7 road, 6 satellite) and the Tianditu-style "/DataServer" (vec_w,
// img_w, with a token) paths with generated PNG tiles, one request per connection.
class TileSimServer : public QObject
{
    Q_OBJECT
public:
    explicit TileSimServer(QObject *parent = nullptr);
    ~TileSimServer() override;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    QString errorString() const;
    quint16 port() const;
    // "address:port", as the "Map" hosts of config.ini take it.
    QString hostAndPort() const;

    void setOptions(const TileSimOptions &options);
    TileSimOptions options() const;

    QVector<TileSimRequest> requests() const;
    void clearRequests();

    // The answer to a request target: status and body (PNG tile or HTML page), without the
    // delay and error options.
    static QPair<int, QByteArray> answer(const QByteArray &target);

signals:
    void requestReceived(const TileSimRequest &request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const TileSimRequest &request);
    void flood(QTcpSocket *socket);

    QTcpServer *m_server;
    TileSimOptions m_options;
    QRandomGenerator m_random;
    QVector<TileSimRequest> m_requests;
    QByteArray m_hugePng;  // made once per side: it takes a while
    int m_hugeSide = 0;
};
