#include "LineMatrixTask.h"

#include "Data_Line.h"
#include "Data_Point.h"
#include "Data_Sample.h"
#include "ProjectDb.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QRunnable>
#include <QThreadPool>
#include <QWaitCondition>
#include <algorithm>

namespace {

// Points read between two looks at the cancel flag.
constexpr int kPiece = 32;

// At most one line matrix is computed on the pool at a time, whichever tree asked.
QMutex g_lineMatrixLock;

}  // namespace

bool computeLineMatrix(ProjectDb &db, Data_Line &line, int first, int last, bool divI, LineMatrix *out,
                       const std::atomic<bool> *cancel)
{
    *out = LineMatrix();
    const int m = line.list_Data_Point.size();
    if (m == 0)
        return true;
    const int lo = std::clamp(first, 0, m - 1);
    const int hi = std::max(std::min(last, m - 1), lo);
    // A single-mode line is walked point by point, so its times say nothing of missing repeats.
    const bool towed = line.TYPE == 1;
    for (int start = lo; start <= hi; start += kPiece) {
        if (cancel && cancel->load()) {
            qDebug() << "LineMatrixJobs" << "computeLineMatrix" << "cancelled at point" << start << "of" << hi + 1;
            return false;
        }
        LineMatrix piece;
        if (!line.GetRecvData(db, &piece.matrix, &piece.x, &piece.y, true, start, std::min(start + kPiece - 1, hi),
                              divI, &piece.times))
            out->unreadable = true;
        if (FileTurns::actionMetBusy()) {
            // The writer holds the file: the rest would find it held too.
            qDebug() << "LineMatrixJobs" << "computeLineMatrix" << "the file is busy at point" << start << "of" << hi + 1;
            out->unreadable = out->busy = true;
            return true;
        }
        if (piece.y.isEmpty())
            continue;
        // The gate times are those of the range's first point, or none when it gave no row.
        if (start == lo)
            out->x = piece.x;
        if (out->y.isEmpty()) {
            out->matrix = piece.matrix;
        } else {
            // Every piece is cut to its shortest decay; the whole to the shortest of all.
            const int gates = std::min(out->matrix.size(), piece.matrix.size());
            out->matrix.resize(gates);
            for (int g = 0; g < gates; ++g)
                out->matrix[g] += piece.matrix[g];
        }
        out->y += piece.y;
        if (towed)
            out->times += piece.times;
    }
    return true;
}

std::shared_ptr<Data_Line> snapshotLine(const Data_Line &line)
{
    auto copy = std::make_shared<Data_Line>(line.ID);
    copy->NAME = line.NAME;
    copy->TYPE = line.TYPE;
    copy->USE = line.USE;
    copy->NOTE = line.NOTE;
    copy->list_Data_Point.reserve(line.list_Data_Point.size());
    const auto key = std::make_shared<Data_Line>(line.ID);  // key only: no link back to the original
    for (const auto &point : line.list_Data_Point) {
        auto p = std::make_shared<Data_Point>(*point);  // its light samples are values
        p->Data_LineID = key;
        copy->list_Data_Point.append(p);
    }
    return copy;
}

struct LineMatrixJobs::State {
    QMutex mutex;
    QWaitCondition idle;
    int pending = 0;  // started and not yet finished
    std::atomic<bool> cancel{false};
};

LineMatrixJobs::LineMatrixJobs()
    : m_state(std::make_shared<State>())
{
}

LineMatrixJobs::~LineMatrixJobs() { cancelAndWait(); }

void LineMatrixJobs::start(ProjectDb &db, std::shared_ptr<Data_Line> line, int last, bool divI, Done done)
{
    std::shared_ptr<State> state = m_state;
    {
        QMutexLocker lock(&state->mutex);
        ++state->pending;
    }
    ProjectDb *file = &db;
    QThreadPool::globalInstance()->start(QRunnable::create([state, file, line, last, divI, done] {
        if (!state->cancel && g_lineMatrixLock.tryLock()) {
            LineMatrix result;
            bool finished = false;
            if (file->database().isOpen()) {
                // One wait for a file the writer holds, as the window's own reads.
                const ProjectDb::ActionWait wait(*file, FileTurns::OtherLimitMs);
                finished = computeLineMatrix(*file, *line, 0, last, divI, &result, &state->cancel);
            } else {
                qWarning() << "LineMatrixJobs" << "start" << "cannot read" << file->path();
            }
            // The connection is the pool thread's, which goes back to the pool.
            file->releaseConnection();
            g_lineMatrixLock.unlock();
            if (finished && (result.isComplete() || result.unreadable) && done)
                done(result);
        }
        QMutexLocker lock(&state->mutex);
        if (--state->pending == 0)
            state->idle.wakeAll();
    }));
}

void LineMatrixJobs::cancelAndWait()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->cancel = true;
    while (m_state->pending > 0)
        m_state->idle.wait(&m_state->mutex);
    m_state->cancel = false;
}
