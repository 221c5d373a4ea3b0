#pragma once
// A line's data matrix (one row per gate, one column per used TEM point) and the jobs
// that compute long lines on Qt's global thread pool.
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>

class Data_Line;
class ProjectDb;

struct LineMatrix {
    QVector<QVector<double>> matrix;  // row g: |value of gate g| of every point, in point order
    QVector<double> x;                // gate times (us) of the range's first point
    QVector<double> y;                // the points' NAMEs, one per matrix column
    QVector<double> times;            // towed lines only: each column's acquisition time (ms
                                      // since the epoch), where the plot finds missing repeats
    bool unreadable = false;          // the samples of a point could not be read: no column
    bool busy = false;                // ... because the writer held the file past the wait
    bool isComplete() const { return !matrix.isEmpty() && !x.isEmpty() && !y.isEmpty(); }
};

// The matrix of the points first..last of a line, as Data_Line::GetRecvData with
// transpose gives it. Long ranges are read in pieces so that cancel, when given and set,
// stops the work between two pieces; false when it did.
bool computeLineMatrix(ProjectDb &db, Data_Line &line, int first, int last, bool divI, LineMatrix *out,
                       const std::atomic<bool> *cancel = nullptr);

// A copy of a line that shares nothing writable with it: its points and their light
// samples are copied, so a job can read them while the original changes.
std::shared_ptr<Data_Line> snapshotLine(const Data_Line &line);

// Runs line-matrix jobs on the global thread pool, one at a time process-wide: a job that
// finds another one running does nothing. Each job reads the file through a connection
// of its pool thread, one of the project's own, so that it takes turns with the storing
// thread as the others do (FileTurns). Owned and driven by one (GUI) thread.
class LineMatrixJobs
{
public:
    using Done = std::function<void(const LineMatrix &)>;

    LineMatrixJobs();
    ~LineMatrixJobs();  // cancels and waits
    LineMatrixJobs(const LineMatrixJobs &) = delete;
    LineMatrixJobs &operator=(const LineMatrixJobs &) = delete;

    // Computes points 0..last of line (a snapshot) from the file db has open; done is
    // called on the pool thread with the matrix (complete, or telling that samples could
    // not be read), unless the job was dropped, cancelled or the file could not be read.
    // db stays open until cancelAndWait has returned.
    void start(ProjectDb &db, std::shared_ptr<Data_Line> line, int last, bool divI, Done done);
    // Stops the running job between two pieces and waits until no job is left.
    void cancelAndWait();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
