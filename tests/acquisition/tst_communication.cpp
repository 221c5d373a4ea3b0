#include <QtTest>
class tst_Communication : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_MAIN(tst_Communication)
#include "tst_communication.moc"
