/*
 * Tests HCollector, a layer over QStateMachine in which states and transitions are built and found
 * by name. Entry and exit actions and transition guards are bound by method signature on a target
 * object, events are posted through onStateEvent, and a state can leave for another after a
 * time-out. Recorder stands in for a controller: the machine calls its private invokables, and it
 * logs what ran and which events its guards saw. Build mistakes are reported as build errors,
 * which abort by default; initTestCase turns that off here, and a child process checks the
 * default. Many machine steps happen on the event loop, so tests poll with QTRY_* where the answer
 * is not immediate.
 */
#include "HCollector.h"
#include "HTransition.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalTransition>
#include <QtTest>

#include <functional>

namespace {
// The first user event type, used as the event a guard accepts. Other is an event it must refuse.
constexpr QEvent::Type RepeatDone = QEvent::Type(1000);
constexpr QEvent::Type Other = QEvent::Type(1001);
// When this variable is set, buildErrorsAbortByDefault runs its child part instead of launching a
// child.
const char ChildEnv[] = "ORVEX_HCOLLECTOR_FATAL_CHILD";

// An event that tells when it is freed, to see who owns a posted event.
struct TracedEvent : QEvent {
    explicit TracedEvent(bool *freed) : QEvent(RepeatDone), m_freed(freed) {}
    // The flag is set when whoever owns the event deletes it.
    ~TracedEvent() override { *m_freed = true; }
    bool *m_freed;
};
} // namespace

// Target of the machine's entry, exit and guard methods, in the shape a controller has
// them: private invokables found by signature. Records what the machine made it do.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // Every entry and exit method appends here, which gives the order the machine ran them in.
    QStringList log;
    int repeatsDone = 0;
    // With repeatLimit at 2, a RepeatDone is accepted by exactly one of the two guards: the first
    // while repeatsDone is below 2, the second from 2 on.
    int repeatLimit = 2;
    // Holds the type of every event the Upload-to-SetParam guard is asked about, whether accepted
    // or not.
    QList<int> guardEvents;

signals:
    void go();
    void back();
    void leave();
    void chained();

public slots:
    // This is a slot, not a signal, so naming it as a transition's signal must be refused.
    void notASignal() {}

private:
    // Private yet reachable, because Q_INVOKABLE puts the method in the meta-object where the
    // machine looks it up by signature.
    Q_INVOKABLE void OnEntry_Top() { log << "enter Top"; }
    Q_INVOKABLE void OnExit_Top() { log << "exit Top"; }
    Q_INVOKABLE void OnEntry_A() { log << "enter A"; }
    Q_INVOKABLE void OnExit_A() { log << "exit A"; }
    Q_INVOKABLE void OnEntry_B()
    {
        log << "enter B";
        emit chained();  // the machine must act on it only after this method returns
        // In the expected order this is logged before "exit B", which shows that the B-to-A step
        // waits until this method is done.
        log << "B emitted";
    }
    Q_INVOKABLE void OnExit_B() { log << "exit B"; }
    Q_INVOKABLE void OnEntry_C() { log << "enter C"; }
    Q_INVOKABLE void OnEntry_Upload() { log << "Upload"; }
    Q_INVOKABLE void OnEntry_SetParam() { log << "SetParam"; }
    Q_INVOKABLE void OnEntry_WaitSave() { log << "WaitSave"; }
    // Takes an argument, so it must be refused as an entry method.
    Q_INVOKABLE void withArgument(int) {}
    Q_INVOKABLE bool HTest_UploadToSet(QEvent *event)
    {
        // The event is recorded before the decision, so refused events show up too.
        guardEvents << event->type();
        return event->type() == RepeatDone && repeatsDone < repeatLimit;
    }
    Q_INVOKABLE bool HTest_UploadToWaitsave(QEvent *event)
    {
        return event->type() == RepeatDone && repeatsDone >= repeatLimit;
    }
    // Has the guard's argument but returns nothing, so it must be refused as a guard.
    Q_INVOKABLE void notAGuard(QEvent *) {}
};

class tst_HCollector : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void statesAndTransitionsByName();
    void entryAndExitMethodsFollowTheHierarchy();
    void misspeltNamesAreReportedAndChangeNothing();
    void buildErrorsAbortByDefault();
    void guardsDecideOnPostedEvents();
    void vanishedGuardObjectNeverFires();
    void eventPostedToAStoppedMachineIsFreed();
    void timeoutRestartsOnEveryEntry();
    void timeoutIntervalCanBeChanged();

private:
    static void startAndWait(HCollector &collector, const QString &state);
};

void tst_HCollector::initTestCase()
{
    // Build errors are fatal unless switched off.
    QVERIFY(HCollector::BuildErrorsFatal());
    // Error paths are exercised here; their assertion is checked in a child process.
    HCollector::SetBuildErrorsFatal(false);
}

void tst_HCollector::startAndWait(HCollector &collector, const QString &state)
{
    // WorkStart returns before the machine has entered its initial states, so the test polls until
    // the state is active.
    collector.WorkStart();
    QTRY_VERIFY(collector.IsActive(state));
}

void tst_HCollector::statesAndTransitionsByName()
{
    HCollector collector;
    Recorder rec;
    QState *top = collector.AddState("Top");
    QVERIFY(top);
    QCOMPARE(top->objectName(), QString("Top"));
    // A top-level state is a child of the machine itself.
    QCOMPARE(top->parentState(), collector.Machine());
    // The third argument makes A its parent's initial state.
    QState *a = collector.AddChildState("A", "Top", true);
    auto *own = new QState;
    // A state passed in is adopted and returned as the same object.
    QState *b = collector.AddChildState("B", "Top", false, own);
    QCOMPARE(b, own);
    QCOMPARE(b->parentState(), top);
    QCOMPARE(a->parentState(), top);
    QCOMPARE(top->initialState(), a);
    // An unknown name gives null, and the empty error list checked below shows it adds no build
    // error.
    QCOMPARE(collector.State("B"), b);
    QCOMPARE(collector.State("Nowhere"), nullptr);

    QVERIFY(collector.AddSignalTransition("A", "B", &rec, SIGNAL(go())));
    // Transitions are named source:target.
    QAbstractTransition *first = collector.Transition("A:B");
    QVERIFY(first);
    QCOMPARE(first->objectName(), QString("A:B"));
    QCOMPARE(first->targetState(), b);
    QCOMPARE(first->sourceState(), a);
    // A second transition between the same two states (a signal and a time-out, say) takes
    // the name; the first one keeps working.
    QVERIFY(collector.AddSignalTransition("A", "B", &rec, &Recorder::back));
    QVERIFY(collector.Transition("A:B") != first);
    QCOMPARE(a->transitions().size(), 2);
    QVERIFY(collector.BuildErrors().isEmpty());

    // WorkInit takes the top-level state the machine starts in.
    QVERIFY(collector.WorkInit("Top"));
    startAndWait(collector, "A");
    // B is checked at once, without waiting, because the signal transition is expected to fire
    // within the emit.
    emit rec.go();
    QVERIFY(collector.IsActive("B"));
}

void tst_HCollector::entryAndExitMethodsFollowTheHierarchy()
{
    HCollector collector;
    Recorder rec;
    collector.AddState("Top");
    collector.AddChildState("A", "Top", true);
    collector.AddChildState("B", "Top");
    collector.AddState("C");
    const QList<QPair<QString, QString>> entries = {
        {"Top", "OnEntry_Top()"}, {"A", "OnEntry_A()"}, {"B", "OnEntry_B()"}, {"C", " OnEntry_C ( ) "}};
    for (const auto &entry : entries)
        QVERIFY2(collector.SetEntryMethod(entry.first, &rec, entry.second), qPrintable(entry.first));
    QVERIFY(collector.SetExitMethod("Top", &rec, "OnExit_Top()"));
    QVERIFY(collector.SetExitMethod("A", &rec, "OnExit_A()"));
    QVERIFY(collector.SetExitMethod("B", &rec, "OnExit_B()"));
    QVERIFY(collector.AddSignalTransition("A", "B", &rec, SIGNAL(go())));
    // B leaves for A as soon as its entry method emits chained, so entering B returns straight to
    // A.
    QVERIFY(collector.AddSignalTransition("B", "A", &rec, SIGNAL(chained())));
    // A transition of the parent applies while any child is active.
    QVERIFY(collector.AddSignalTransition("Top", "C", &rec, SIGNAL(leave())));
    QVERIFY(collector.WorkInit("Top"));
    // Entering A enters its parent first, so Top's entry method runs before A's.
    startAndWait(collector, "A");
    QCOMPARE(rec.log, QStringList({"enter Top", "enter A"}));

    rec.log.clear();
    emit rec.go();
    // The test waits here because the return to A comes from a signal emitted while the machine
    // was still handling go.
    QTRY_VERIFY(collector.IsActive("A"));
    QCOMPARE(rec.log, QStringList({"exit A", "enter B", "B emitted", "exit B", "enter A"}));

    rec.log.clear();
    emit rec.leave();
    QVERIFY(collector.IsActive("C"));
    QVERIFY(!collector.IsActive("Top"));
    // Leaving by Top's transition exits the active child first, then Top.
    QCOMPARE(rec.log, QStringList({"exit A", "exit Top", "enter C"}));
    QVERIFY(collector.BuildErrors().isEmpty());
}

void tst_HCollector::misspeltNamesAreReportedAndChangeNothing()
{
    using Call = std::function<bool(HCollector &, Recorder &)>;
    // Each case must fail, log a critical message matching "HCollector.*" followed by its message,
    // add exactly one build error, and change neither the states nor A's transitions.
    const struct {
        const char *what;
        const char *message;  // part of the logged error
        Call call;
    } cases[] = {
        {"empty state name", "AddState.*empty state name",
         [](HCollector &c, Recorder &) { return c.AddState("") != nullptr; }},
        {"unknown parent", "AddChildState.*no parent state Nowhere",
         [](HCollector &c, Recorder &) { return c.AddChildState("D", "Nowhere") != nullptr; }},
        {"entry of an unknown state", "SetEntryMethod.*no state Nowhere",
         [](HCollector &c, Recorder &r) { return c.SetEntryMethod("Nowhere", &r, "OnEntry_A()"); }},
        {"misspelt entry method", "SetEntryMethod.*Recorder has no method OnEntry_AA\\(\\)",
         [](HCollector &c, Recorder &r) { return c.SetEntryMethod("A", &r, "OnEntry_AA()"); }},
        {"entry method without parentheses", "SetEntryMethod.*has no method OnEntry_A ",
         [](HCollector &c, Recorder &r) { return c.SetEntryMethod("A", &r, "OnEntry_A"); }},
        {"entry method taking an argument", "SetEntryMethod.*withArgument\\(int\\)",
         [](HCollector &c, Recorder &r) { return c.SetEntryMethod("A", &r, "withArgument(int)"); }},
        {"entry without target", "SetEntryMethod.*no target object",
         [](HCollector &c, Recorder &) { return c.SetEntryMethod("A", nullptr, "OnEntry_A()"); }},
        {"misspelt exit method", "SetExitMethod.*no method OnExit_AA\\(\\)",
         [](HCollector &c, Recorder &r) { return c.SetExitMethod("A", &r, "OnExit_AA()"); }},
        {"transition from an unknown state", "AddTransition.*Nowhere:B: no state Nowhere",
         [](HCollector &c, Recorder &r) {
             return c.AddTransition("Nowhere", "B", new QSignalTransition(&r, SIGNAL(go())));
         }},
        {"transition to an unknown state", "AddTransition.*A:Nowhere: no state Nowhere",
         [](HCollector &c, Recorder &r) { return c.AddSignalTransition("A", "Nowhere", &r, SIGNAL(go())); }},
        {"null transition", "AddTransition.*no transition",
         [](HCollector &c, Recorder &) { return c.AddTransition("A", "B", nullptr); }},
        {"misspelt signal in a given transition", "AddTransition.*Recorder has no signal goo\\(\\)",
         [](HCollector &c, Recorder &r) {
             return c.AddTransition("A", "B", new QSignalTransition(&r, SIGNAL(goo())));
         }},
        {"misspelt signal", "AddTransition.*Recorder has no signal goo\\(\\)",
         [](HCollector &c, Recorder &r) { return c.AddSignalTransition("A", "B", &r, SIGNAL(goo())); }},
        {"slot named as a signal", "AddTransition.*has no signal notASignal\\(\\)",
         [](HCollector &c, Recorder &r) { return c.AddSignalTransition("A", "B", &r, SIGNAL(notASignal())); }},
        {"member function that is not a signal", "AddTransition.*without a signal",
         [](HCollector &c, Recorder &r) { return c.AddSignalTransition("A", "B", &r, &Recorder::notASignal); }},
        {"signal without sender", "AddTransition.*without a sender",
         [](HCollector &c, Recorder &) { return c.AddSignalTransition("A", "B", nullptr, SIGNAL(go())); }},
        {"misspelt guard", "AddMethodTransition.*A:B: Recorder has no method HTest_UploadToSett",
         [](HCollector &c, Recorder &r) { return c.AddMethodTransition("A", "B", &r, "HTest_UploadToSett(QEvent*)"); }},
        {"guard without its event argument", "AddMethodTransition.*no method HTest_UploadToSet\\(\\)",
         [](HCollector &c, Recorder &r) { return c.AddMethodTransition("A", "B", &r, "HTest_UploadToSet()"); }},
        {"guard returning nothing", "AddMethodTransition.*notAGuard\\(QEvent\\*\\) is not of the form",
         [](HCollector &c, Recorder &r) { return c.AddMethodTransition("A", "B", &r, "notAGuard(QEvent*)"); }},
        {"guard without object", "AddMethodTransition.*no guard object",
         [](HCollector &c, Recorder &) { return c.AddMethodTransition("A", "B", nullptr, "HTest_UploadToSet(QEvent*)"); }},
        {"guard without signature", "AddMethodTransition.*empty guard signature",
         [](HCollector &c, Recorder &r) { return c.AddMethodTransition("A", "B", &r, ""); }},
        {"guard to an unknown state", "AddTransition.*A:Nowhere: no state Nowhere",
         [](HCollector &c, Recorder &r) {
             return c.AddMethodTransition("A", "Nowhere", &r, "HTest_UploadToSet(QEvent*)");
         }},
        {"time-out of an unknown state", "SetStateTimeout.*no state Nowhere",
         [](HCollector &c, Recorder &) { return c.SetStateTimeout("Nowhere", "B", 100); }},
        {"time-out to an unknown state", "SetStateTimeout.*no state Nowhere",
         [](HCollector &c, Recorder &) { return c.SetStateTimeout("A", "Nowhere", 100); }},
        {"negative time-out", "SetStateTimeout.*negative time-out -1 ms",
         [](HCollector &c, Recorder &) { return c.SetStateTimeout("A", "B", -1); }},
        {"second time-out target", "SetStateTimeout.*A:C: already leaves for B",
         [](HCollector &c, Recorder &) { return c.SetStateTimeout("A", "C", 100); }},
        {"unknown initial state", "WorkInit.*no state Nowhere",
         [](HCollector &c, Recorder &) { return c.WorkInit("Nowhere"); }},
        {"child as initial state", "WorkInit.*A is not a top-level state",
         [](HCollector &c, Recorder &) { return c.WorkInit("A"); }},
    };

    HCollector collector;
    Recorder rec;
    collector.AddState("Top");
    collector.AddChildState("A", "Top", true);
    collector.AddChildState("B", "Top");
    collector.AddState("C");
    // This time-out is what the second-time-out-target case collides with. At 100000 ms it never
    // fires during the test.
    QVERIFY(collector.SetStateTimeout("A", "B", 100000));
    QVERIFY(collector.SetEntryMethod("A", &rec, "OnEntry_A()"));
    QVERIFY(collector.WorkInit("Top"));
    // The counts are taken once everything valid is built, so any change a failing call makes
    // shows up.
    const int stateCount = collector.Machine()->findChildren<QState *>().size();
    const int transitionCount = collector.State("A")->transitions().size();

    int errors = 0;
    for (const auto &row : cases) {
        // Each failure must log its critical message, and a missing message fails the test.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QString("HCollector.*") + row.message));
        QVERIFY2(!row.call(collector, rec), row.what);
        // The error count must grow by exactly one per failing call.
        QVERIFY2(collector.BuildErrors().size() == ++errors, row.what);
        QVERIFY2(collector.State("A")->transitions().size() == transitionCount, row.what);
        QVERIFY2(collector.Machine()->findChildren<QState *>().size() == stateCount, row.what);
    }

    // What was built before the errors still stands and runs.
    QCOMPARE(collector.Machine()->initialState(), collector.State("Top"));
    QCOMPARE(collector.StateTimeout("A"), 100000);
    startAndWait(collector, "A");
    // Only A has an entry method, so entering Top logs nothing.
    QCOMPARE(rec.log, QStringList({"enter A"}));
    emit rec.go();
    emit rec.back();
    // Neither signal leads anywhere from A, because every transition tried above was refused.
    QVERIFY(collector.IsActive("A"));

    // A compound state nobody gave an initial child would stop the machine only when entered.
    HCollector incomplete;
    incomplete.AddState("Top");
    incomplete.AddChildState("A", "Top");
    // WorkInit does not look inside the compound state. The missing initial child is reported only
    // when WorkStart runs.
    QVERIFY(incomplete.WorkInit("Top"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("HCollector.*WorkStart.*Top has child states but no initial one"));
    incomplete.WorkStart();
    QCOMPARE(incomplete.BuildErrors().size(), 1);
}

void tst_HCollector::buildErrorsAbortByDefault()
{
    // In the child, errors are fatal again, so a misspelt entry method must stop the process.
    if (qEnvironmentVariableIsSet(ChildEnv)) {
        HCollector::SetBuildErrorsFatal(true);
        HCollector collector;
        collector.AddState("A");
        Recorder rec;
        collector.SetEntryMethod("A", &rec, "OnEntry_Misspelt()");
        return;  // not reached while the assertion holds
    }
#ifdef NDEBUG
    // Without assertions a fatal build error is only logged, so the child would have nothing to
    // stop on.
    QSKIP("assertions are compiled out: build errors are logged only");
#endif
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(ChildEnv, "1");
    child.setProcessEnvironment(env);
    // The child reruns only this test function, with the variable set.
    child.start(QCoreApplication::applicationFilePath(), {"buildErrorsAbortByDefault"});
    QVERIFY(child.waitForFinished(30000));
    const QByteArray output = child.readAllStandardError() + child.readAllStandardOutput();
    // Either a crash or a nonzero exit counts as the child having stopped at the build error.
    QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0, output.constData());
    // The output must name the signature that was not found.
    QVERIFY2(output.contains("OnEntry_Misspelt()"), output.constData());
}

// The shape of a repeat loop: Upload -(event, repeats left)-> SetParam -(signal)-> Upload
// ... -(event, all done)-> WaitSave.
void tst_HCollector::guardsDecideOnPostedEvents()
{
    HCollector collector;
    Recorder rec;
    collector.AddState("Upload");
    collector.AddState("SetParam");
    collector.AddState("WaitSave");
    QVERIFY(collector.SetEntryMethod("Upload", &rec, "OnEntry_Upload()"));
    QVERIFY(collector.SetEntryMethod("SetParam", &rec, "OnEntry_SetParam()"));
    QVERIFY(collector.SetEntryMethod("WaitSave", &rec, "OnEntry_WaitSave()"));
    QVERIFY(collector.AddMethodTransition("Upload", "SetParam", &rec, "HTest_UploadToSet(QEvent*)"));
    // The space in "QEvent *" is accepted, as it is for entry methods.
    QVERIFY(collector.AddMethodTransition("Upload", "WaitSave", &rec, "HTest_UploadToWaitsave(QEvent *)"));
    QVERIFY(collector.AddSignalTransition("SetParam", "Upload", &rec, &Recorder::go));
    QVERIFY(collector.WorkInit("Upload"));
    // Method transitions are HTransition objects, which keep the guard's target and method.
    auto *guard = qobject_cast<HTransition *>(collector.Transition("Upload:SetParam"));
    QVERIFY(guard);
    QCOMPARE(guard->GuardTarget(), &rec);
    QCOMPARE(guard->GuardMethod().name(), QByteArray("HTest_UploadToSet"));

    // Posted before the machine has run: held, not dropped.
    collector.WorkStart();
    // The event is posted right after WorkStart, before the machine runs. The guard seeing Other
    // shows the event was kept.
    collector.onStateEvent(new QEvent(Other));
    QTRY_VERIFY(rec.guardEvents.contains(Other));
    // Other is refused, so the machine does not move.
    QVERIFY(collector.IsActive("Upload"));

    rec.repeatsDone = 1;
    // One repeat of two is done, so the first guard accepts.
    collector.onStateEvent(new QEvent(RepeatDone));
    QTRY_VERIFY(collector.IsActive("SetParam"));
    emit rec.go();  // a signal event reaches no guard while SetParam is active
    QVERIFY(collector.IsActive("Upload"));
    rec.guardEvents.clear();
    emit rec.go();  // the machine's own signal events are asked too, and refused
    // The guard is asked about signal events too, and refuses them because they are not
    // RepeatDone.
    QVERIFY(rec.guardEvents.contains(QEvent::StateMachineSignal));
    QVERIFY(collector.IsActive("Upload"));

    // High priority overtakes what is already queued.
    rec.repeatsDone = 2;
    rec.guardEvents.clear();
    collector.onStateEvent(new QEvent(Other));
    // RepeatDone at high priority must be handled before the Other queued ahead of it.
    collector.onStateEvent(new QEvent(RepeatDone), QStateMachine::HighPriority);
    QTRY_VERIFY(collector.IsActive("WaitSave"));
    rec.guardEvents.removeAll(QEvent::None);  // the machine's probe for eventless transitions
    // With the probes removed, RepeatDone must be the first event the guard saw.
    QCOMPARE(rec.guardEvents.value(0), int(RepeatDone));
    QCOMPARE(rec.log, QStringList({"Upload", "SetParam", "Upload", "WaitSave"}));
}

void tst_HCollector::vanishedGuardObjectNeverFires()
{
    HCollector collector;
    auto *rec = new Recorder;
    collector.AddState("Upload");
    collector.AddState("SetParam");
    QVERIFY(collector.AddMethodTransition("Upload", "SetParam", rec, "HTest_UploadToSet(QEvent*)"));
    QVERIFY(collector.WorkInit("Upload"));
    startAndWait(collector, "Upload");
    // The guard target is gone before the event is posted.
    delete rec;
    QSignalSpy triggered(collector.Transition("Upload:SetParam"), &QAbstractTransition::triggered);
    collector.onStateEvent(new QEvent(RepeatDone));
    // Gives the posted event time to be handled.
    QTest::qWait(50);
    QCOMPARE(triggered.count(), 0);
    QVERIFY(collector.IsActive("Upload"));
}

void tst_HCollector::eventPostedToAStoppedMachineIsFreed()
{
    HCollector collector;
    collector.AddState("A");
    QVERIFY(collector.WorkInit("A"));
    bool freed = false;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("HCollector.*onStateEvent.*not running"));
    // Before WorkStart the machine is not running, so onStateEvent logs a warning and deletes the
    // event at once instead of holding it.
    collector.onStateEvent(new TracedEvent(&freed));
    QVERIFY(freed);

    startAndWait(collector, "A");
    QSignalSpy stopped(collector.Machine(), &QStateMachine::stopped);
    collector.Machine()->stop();
    // stop completes on the event loop, so the test waits for stopped before posting.
    QVERIFY(stopped.wait(1000));
    freed = false;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("HCollector.*onStateEvent.*not running"));
    collector.onStateEvent(new TracedEvent(&freed));
    // The same holds after a stop.
    QVERIFY(freed);
}

// Leaving a state at 9/10 of its time-out and coming back must give a whole new time-out,
// and leaving it must stop the count.
void tst_HCollector::timeoutRestartsOnEveryEntry()
{
    constexpr int timeoutMs = 400;
    HCollector collector;
    Recorder rec;
    collector.AddState("Connecting");
    collector.AddState("Init");
    collector.AddState("Away");
    QVERIFY(collector.SetStateTimeout("Connecting", "Init", timeoutMs));
    QVERIFY(collector.AddSignalTransition("Connecting", "Away", &rec, &Recorder::go));
    QVERIFY(collector.AddSignalTransition("Away", "Connecting", &rec, &Recorder::back));
    QVERIFY(collector.AddSignalTransition("Init", "Connecting", &rec, &Recorder::back));
    QCOMPARE(collector.StateTimeout("Connecting"), timeoutMs);
    // -1 is reported for a state without a time-out.
    QCOMPARE(collector.StateTimeout("Init"), -1);
    QVERIFY(collector.WorkInit("Connecting"));

    QElapsedTimer clock;
    qint64 enteredAt = -1;
    qint64 timedOutAt = -1;
    // Entry and time-out moments are stamped from the same clock, and each entry into Connecting
    // overwrites enteredAt.
    connect(collector.State("Connecting"), &QState::entered, [&] { enteredAt = clock.elapsed(); });
    connect(collector.State("Init"), &QState::entered, [&] { timedOutAt = clock.elapsed(); });
    clock.start();
    startAndWait(collector, "Connecting");
    // 360 ms in, still before the 400 ms time-out.
    QTest::qWait(timeoutMs * 9 / 10);
    emit rec.go();
    QVERIFY(collector.IsActive("Away"));
    // 80 ms more puts the first entry 440 ms back, past its time-out. Still being in Away shows
    // that leaving stopped the count.
    QTest::qWait(timeoutMs / 5);  // past the first entry's time-out: the count was stopped
    QVERIFY(collector.IsActive("Away"));

    emit rec.back();
    QVERIFY(collector.IsActive("Connecting"));
    QTRY_VERIFY_WITH_TIMEOUT(collector.IsActive("Init"), timeoutMs * 10);
    // One millisecond of slack allows for whole-millisecond rounding of the two stamps.
    QVERIFY2(timedOutAt - enteredAt >= timeoutMs - 1,
             qPrintable(QString("left after %1 ms").arg(timedOutAt - enteredAt)));

    // And it keeps doing so: the retry loop Init -> Connecting -> time-out -> Init.
    emit rec.back();
    // back leads from Init to Connecting, and the time-out then returns to Init, measured from the
    // new entry.
    QTRY_VERIFY_WITH_TIMEOUT(collector.IsActive("Init"), timeoutMs * 10);
    QVERIFY(timedOutAt - enteredAt >= timeoutMs - 1);
}

void tst_HCollector::timeoutIntervalCanBeChanged()
{
    HCollector collector;
    collector.AddState("Connecting");
    collector.AddState("Init");
    QVERIFY(collector.SetStateTimeout("Connecting", "Init", 10000));
    // Setting the same target again replaces the interval instead of adding a second transition.
    QVERIFY(collector.SetStateTimeout("Connecting", "Init", 30));
    QCOMPARE(collector.StateTimeout("Connecting"), 30);
    QCOMPARE(collector.State("Connecting")->transitions().size(), 1);
    QVERIFY(collector.WorkInit("Connecting"));
    startAndWait(collector, "Connecting");
    // Reaching Init within 2000 ms shows that the 30 ms interval, not 10000, is the one that
    // fires.
    QTRY_VERIFY_WITH_TIMEOUT(collector.IsActive("Init"), 2000);
    QVERIFY(collector.BuildErrors().isEmpty());
}

// QTEST_MAIN creates an application object. It provides the event loop the machine runs on and the
// file path used to relaunch the test.
QTEST_MAIN(tst_HCollector)
#include "tst_hcollector.moc"
