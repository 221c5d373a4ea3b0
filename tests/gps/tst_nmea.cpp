/*
 * Unit tests for the NMEA sentence parser declared in Nmea.h: checksum checking, sentence-kind
 * detection, time and coordinate field decoding, and the way nmeaParseSentence fills a QGeoInfo
 * record from GGA, RMC, VTG and ZDA lines. Helpers in the anonymous namespace build correctly
 * checksummed lines, compare records with NaN-aware tolerance and supply a pre-filled record, so
 * each test can tell which fields a sentence overwrote, kept or cleared. Data-driven slots come in
 * pairs: each _data function adds rows that the same-named test reads with QFETCH. The last two
 * tests cut sentences at every byte and feed random or mutated lines to check that refused input
 * leaves the record unchanged.
 */
#include "Nmea.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

namespace {

// "$" + body + "*" + checksum, as a receiver sends it.
QByteArray sentence(const QByteArray &body)
{
    // The NMEA checksum is the XOR of every byte between '$' and '*'. An empty body gives 0, and a
    // single 0x07 byte gives 7.
    unsigned char sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    // QByteArray::number drops leading zeros, so rightJustified pads the sum to two digits (7
    // becomes "07"). toUpper makes the hex digits upper case, as receivers send them.
    return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper();
}

// NaN compares unequal to itself, so two NaNs count as equal here. Unset altitudes and missing
// attributes are NaN and must still match.
bool sameNumber(double a, double b)
{
    // A tolerance of 1e-9 absorbs rounding in degree conversion while still catching any real
    // change of a stored value.
    return (std::isnan(a) && std::isnan(b)) || std::abs(a - b) <= 1e-9;
}

bool sameInfo(const QGeoInfo &a, const QGeoInfo &b)
{
    // The validity check is separate from the equality check, so a valid time and an invalid time
    // can never count as equal.
    if (a.Time != b.Time || a.Time.isValid() != b.Time.isValid()
        || !sameNumber(a.Latitude, b.Latitude) || !sameNumber(a.Longitude, b.Longitude)
        || !sameNumber(a.Altitude, b.Altitude) || a.Attributes.size() != b.Attributes.size())
        return false;
    // The sizes are already equal, so checking that every key of a is in b with a matching value
    // proves both maps hold the same entries.
    for (auto it = a.Attributes.begin(); it != a.Attributes.end(); ++it)
        if (!b.Attributes.contains(it.key()) || !sameNumber(it.value(), b.Attributes.value(it.key())))
            return false;
    return true;
}

// A record that already holds a fix, so that "untouched" and "kept" can be seen.
QGeoInfo earlierFix()
{
    // Each value here differs from those in the test sentences, so a test can tell whether the
    // parser overwrote, kept or cleared each field.
    QGeoInfo info;
    info.Time = QDateTime(QDate(2026, 3, 5), QTime(1, 2, 3), Qt::UTC);
    info.Latitude = 30.5;
    info.Longitude = 114.25;
    info.Altitude = 12.5;
    info.Attributes.insert(int(GeoAttribute::Course), 45.0);
    info.Attributes.insert(int(GeoAttribute::Satellites), 3);
    return info;
}

// The default clock is a fixed UTC noon on the test day. A GGA sentence carries no date, so its
// time of day resolves to that day unless a row passes a different clock.
bool parse(const QByteArray &line, QGeoInfo *info, bool *valid = nullptr,
           const QDateTime &now = QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC))
{
    return nmeaParseSentence(line.constData(), line.size(), info, valid, now);
}

double attr(const QGeoInfo &info, GeoAttribute key)
{
    // A missing attribute reads as NaN rather than 0, so comparing it against an expected number
    // fails instead of matching by accident.
    return info.Attributes.value(int(key), std::nan(""));
}

// These are the decimal degrees of the test fields "3954.3318" and "11623.4783": 39 + 54.3318/60 =
// 39.90553 and 116 + 23.4783/60 = 116.391305.
const double kLat = 39.90553;
const double kLon = 116.391305;

} // namespace

// QtTest runs every private slot as a test case. For an xxx_data slot it first runs that slot,
// then runs xxx once per row it added.
class tst_Nmea : public QObject
{
    Q_OBJECT
private slots:
    void checksum_data();
    void checksum();
    void sentenceType_data();
    void sentenceType();
    void parseTime_data();
    void parseTime();
    void parseCoord_data();
    void parseCoord();
    void rejectedSentencesLeaveRecordUntouched_data();
    void rejectedSentencesLeaveRecordUntouched();
    void ggaFields();
    void ggaWithoutPositionKeepsPosition();
    void ggaWithoutAltitude();
    void ggaValidFlag_data();
    void ggaValidFlag();
    void ggaDateFromUtcClock_data();
    void ggaDateFromUtcClock();
    void ggaDateWithRealClock();
    void rmcFields();
    void rmcStatusVoidStillStoresPosition();
    void rmcDates_data();
    void rmcDates();
    void rmcWithoutFix();
    void vtgFields();
    void zda_data();
    void zda();
    void receiverVariants_data();
    void receiverVariants();
    void splitAtAnyByte();
    void fuzz();
};

void tst_Nmea::checksum_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    // The body holds only printable ASCII, so its checksum digits are two hex characters. The rows
    // below change only the tail after '*'.
    const QByteArray good = sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    QTest::newRow("good") << good << true;
    QByteArray lower = good;
    // Replaces the two checksum digits with their lower-case form. The parser must accept either
    // case.
    lower.replace(lower.size() - 2, 2, good.right(2).toLower());
    QTest::newRow("lower-case hex") << lower << true;
    QTest::newRow("trailing CR ignored") << good + "\r" << true;
    QByteArray wrong = good;
    // Flips the last digit between '0' and '1', which always changes the checksum value.
    wrong[wrong.size() - 1] = wrong.at(wrong.size() - 1) == '0' ? '1' : '0';
    QTest::newRow("wrong") << wrong << false;
    // Each of these rows shortens the line at the end: the first cuts just before '*', the second
    // drops one checksum digit, the third drops both.
    QTest::newRow("no star") << good.left(good.indexOf('*')) << false;
    QTest::newRow("one digit") << good.left(good.size() - 1) << false;
    QTest::newRow("star only") << good.left(good.size() - 2) << false;
    // "7" must be written "07": a sign or blank in front is no hex digit.
    QTest::newRow("blank digit") << QByteArray("$\x07* 7") << false;
    // The body is the single byte 0x07, so its correct checksum is "07". This row and the one
    // before show that sign and blank prefixes are not accepted as digits.
    QTest::newRow("plus digit") << QByteArray("$\x07*+7") << false;
    QTest::newRow("two digits") << QByteArray("$\x07*07") << true;
    QTest::newRow("empty") << QByteArray() << false;
    // Without a leading '$' the line is refused even though "00" would match an empty body.
    QTest::newRow("star at 0 only") << QByteArray("*00") << false;
    // An empty body XORs to 0, so "$*00" is a checksum-valid line. The type test below still
    // rejects it as too short.
    QTest::newRow("empty body") << QByteArray("$*00") << true;
}

void tst_Nmea::checksum()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QCOMPARE(nmeaChecksumValid(line.constData(), line.size()), valid);
}

void tst_Nmea::sentenceType_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    // Each id is paired with the kind the parser should report. GSV and TXT are checksum-valid but
    // not handled, so they map to Invalid.
    const struct {
        const char *id;
        NmeaKind kind;
    } kinds[] = {{"GGA", NmeaKind::GGA}, {"GSA", NmeaKind::GSA}, {"GLL", NmeaKind::GLL},
                 {"RMC", NmeaKind::RMC}, {"VTG", NmeaKind::VTG}, {"ZDA", NmeaKind::ZDA},
                 {"GSV", NmeaKind::Invalid}, {"TXT", NmeaKind::Invalid}};
    // The cross product gives 5 talkers times 8 ids, 40 rows. This shows that the two-letter
    // talker prefix is ignored and only the three-letter id picks the kind.
    for (const char *talker : {"GP", "GN", "BD", "GB", "GL"})
        for (const auto &k : kinds)
            QTest::newRow(QByteArray(talker).append(k.id).constData())
                << sentence(QByteArray(talker) + k.id + ",1,2,3") << int(k.kind);
    // Five characters including the CR, with a valid checksum for an empty body, still too short
    // to carry a sentence id.
    QTest::newRow("five characters") << QByteArray("$*00\r") << int(NmeaKind::Invalid);
    QTest::newRow("short valid checksum") << sentence("G") << int(NmeaKind::Invalid);
    // mid(1) drops the '$'. The next row replaces it with '!', and both must be refused.
    QTest::newRow("no dollar") << sentence("GPGGA,1").mid(1) << int(NmeaKind::Invalid);
    QTest::newRow("other start") << "!" + sentence("GPGGA,1").mid(1) << int(NmeaKind::Invalid);
    QTest::newRow("bad checksum") << QByteArray("$GPGGA,1*00") << int(NmeaKind::Invalid);
    // Leading blanks and trailing CR/LF must not hide the sentence kind.
    QTest::newRow("leading blank") << " " + sentence("GNRMC,1") << int(NmeaKind::RMC);
    QTest::newRow("CR LF") << sentence("GNRMC,1") + "\r\n" << int(NmeaKind::RMC);
    QTest::newRow("LF") << sentence("GNVTG,1") + "\n" << int(NmeaKind::VTG);
}

void tst_Nmea::sentenceType()
{
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QCOMPARE(nmeaSentenceType(line.constData(), line.size()), kind);
}

void tst_Nmea::parseTime_data()
{
    QTest::addColumn<QByteArray>("field");
    // An invalid QTime in a row means the parser must reject the field.
    QTest::addColumn<QTime>("time");  // invalid: rejected
    QTest::newRow("whole") << QByteArray("123519") << QTime(12, 35, 19);
    QTest::newRow("tenths") << QByteArray("123519.5") << QTime(12, 35, 19, 500);
    QTest::newRow("hundredths") << QByteArray("123519.25") << QTime(12, 35, 19, 250);
    QTest::newRow("thousandths") << QByteArray("123519.125") << QTime(12, 35, 19, 125);
    // Digits past the third are truncated, not rounded: ".1234" gives 123 ms.
    QTest::newRow("four digits") << QByteArray("123519.1234") << QTime(12, 35, 19, 123);
    QTest::newRow("dot only") << QByteArray("123519.") << QTime(12, 35, 19);
    // A non-digit fraction is dropped and only whole seconds are used, but the field is still
    // accepted.
    QTest::newRow("fraction not digits") << QByteArray("123519.5x") << QTime(12, 35, 19);
    QTest::newRow("midnight") << QByteArray("000000.00") << QTime(0, 0);
    QTest::newRow("last ms") << QByteArray("235959.999") << QTime(23, 59, 59, 999);
    QTest::newRow("empty") << QByteArray() << QTime();
    // The time must have exactly six leading digits. Five or seven digits, a sign or a blank all
    // fail.
    QTest::newRow("five digits") << QByteArray("12351") << QTime();
    QTest::newRow("seven digits") << QByteArray("1235190") << QTime();
    QTest::newRow("hour 24") << QByteArray("240000") << QTime();
    QTest::newRow("minute 60") << QByteArray("126000") << QTime();
    QTest::newRow("second 60") << QByteArray("123560") << QTime();
    QTest::newRow("letter") << QByteArray("12a519") << QTime();
    QTest::newRow("sign") << QByteArray("+12351") << QTime();
    QTest::newRow("blank") << QByteArray(" 123519") << QTime();
}

void tst_Nmea::parseTime()
{
    QFETCH(QByteArray, field);
    QFETCH(QTime, time);
    // On failure nmeaParseTime must not write its output, so the marker has to survive every
    // rejected row.
    const QTime marker(1, 1, 1);
    QTime out = marker;
    QCOMPARE(nmeaParseTime(field, &out), time.isValid());
    QCOMPARE(out, time.isValid() ? time : marker);
}

void tst_Nmea::parseCoord_data()
{
    QTest::addColumn<QByteArray>("lat");
    QTest::addColumn<char>("latH");
    QTest::addColumn<QByteArray>("lon");
    QTest::addColumn<char>("lonH");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("latDeg");
    QTest::addColumn<double>("lonDeg");
    QTest::newRow("NE") << QByteArray("3954.3318") << 'N' << QByteArray("11623.4783") << 'E' << true << kLat << kLon;
    QTest::newRow("SW") << QByteArray("3954.3318") << 'S' << QByteArray("11623.4783") << 'W' << true << -kLat << -kLon;
    // With no fraction the minutes are whole: "4807" is 48 + 7/60 degrees and "01131" is 11 +
    // 31/60.
    QTest::newRow("no fraction") << QByteArray("4807") << 'N' << QByteArray("01131") << 'E' << true << 48 + 7 / 60.0 << 11 + 31 / 60.0;
    // The bounds are inclusive: 90 degrees latitude and 180 degrees longitude are accepted, and
    // the first value past them is refused.
    QTest::newRow("pole and antimeridian") << QByteArray("9000.000") << 'S' << QByteArray("18000.000") << 'W' << true << -90.0 << -180.0;
    QTest::newRow("zero") << QByteArray("0000.0000") << 'N' << QByteArray("00000.0000") << 'E' << true << 0.0 << 0.0;
    QTest::newRow("lat 90.5") << QByteArray("9030.000") << 'N' << QByteArray("11623.4783") << 'E' << false << 0.0 << 0.0;
    QTest::newRow("lon past 180") << QByteArray("3954.3318") << 'N' << QByteArray("18000.001") << 'E' << false << 0.0 << 0.0;
    // Minutes must be below 60 in either field ("3960" and "11675" both fail), even when the
    // resulting degrees would be in range.
    QTest::newRow("minutes 60") << QByteArray("3960.0000") << 'N' << QByteArray("11623.4783") << 'E' << false << 0.0 << 0.0;
    QTest::newRow("lon minutes 75") << QByteArray("3954.3318") << 'N' << QByteArray("11675.0") << 'E' << false << 0.0 << 0.0;
    // Only plain digits with at most one dot are accepted. A sign, an exponent, "nan", a second
    // dot, a leading blank or a lone dot are all refused, rather than left to a general number
    // parser.
    QTest::newRow("minus sign") << QByteArray("-3954.3318") << 'N' << QByteArray("11623.4783") << 'E' << false << 0.0 << 0.0;
    QTest::newRow("plus sign") << QByteArray("3954.3318") << 'N' << QByteArray("+11623.4783") << 'E' << false << 0.0 << 0.0;
    QTest::newRow("exponent") << QByteArray("3.9e3") << 'N' << QByteArray("11623.4783") << 'E' << false << 0.0 << 0.0;
    QTest::newRow("nan") << QByteArray("nan") << 'N' << QByteArray("11623.4783") << 'E' << false << 0.0 << 0.0;
    QTest::newRow("two dots") << QByteArray("3954.33.18") << 'N' << QByteArray("11623.4783") << 'E' << false << 0.0 << 0.0;
    QTest::newRow("blank") << QByteArray(" 3954.3318") << 'N' << QByteArray("11623.4783") << 'E' << false << 0.0 << 0.0;
    QTest::newRow("dot only") << QByteArray(".") << 'N' << QByteArray("11623.4783") << 'E' << false << 0.0 << 0.0;
    QTest::newRow("empty lon") << QByteArray("3954.3318") << 'N' << QByteArray() << 'E' << false << 0.0 << 0.0;
    // The hemisphere letter must fit the axis (N or S for latitude, E or W for longitude) and must
    // be upper case.
    QTest::newRow("lat letter E") << QByteArray("3954.3318") << 'E' << QByteArray("11623.4783") << 'E' << false << 0.0 << 0.0;
    QTest::newRow("lon letter N") << QByteArray("3954.3318") << 'N' << QByteArray("11623.4783") << 'N' << false << 0.0 << 0.0;
    QTest::newRow("lower case") << QByteArray("3954.3318") << 'n' << QByteArray("11623.4783") << 'e' << false << 0.0 << 0.0;
}

void tst_Nmea::parseCoord()
{
    QFETCH(QByteArray, lat);
    QFETCH(char, latH);
    QFETCH(QByteArray, lon);
    QFETCH(char, lonH);
    QFETCH(bool, ok);
    // 7 is a sentinel. On failure nmeaParseCoord must leave both outputs unwritten, which the else
    // branch checks.
    double la = 7, lo = 7;
    QCOMPARE(nmeaParseCoord(lat, latH, lon, lonH, &la, &lo), ok);
    if (ok) {
        QFETCH(double, latDeg);
        QFETCH(double, lonDeg);
        // The result is printed to 17 significant digits so that a failure shows the exact value,
        // not a rounded one.
        QVERIFY2(std::abs(la - latDeg) < 1e-12, qPrintable(QString::number(la, 'g', 17)));
        QVERIFY2(std::abs(lo - lonDeg) < 1e-12, qPrintable(QString::number(lo, 'g', 17)));
    } else {
        QCOMPARE(la, 7.0);
        QCOMPARE(lo, 7.0);
    }
}

void tst_Nmea::rejectedSentencesLeaveRecordUntouched_data()
{
    QTest::addColumn<QByteArray>("line");
    const QByteArray gga = sentence("GPGGA,123519,3954.3318,N,11623.4783,E,1,08,0.9,52.3,M,-8.2,M,,");
    QByteArray wrong = gga;
    // Changing the last checksum digit between 'A' and 'B' always makes the checksum wrong.
    wrong[wrong.size() - 1] = wrong.at(wrong.size() - 1) == 'A' ? 'B' : 'A';
    QTest::newRow("wrong checksum") << wrong;
    QTest::newRow("no star") << gga.left(gga.indexOf('*'));
    QTest::newRow("one checksum digit") << gga.left(gga.size() - 1);
    // GSA and GLL sentences are recognised by nmeaSentenceType but not applied by
    // nmeaParseSentence, so like GSV they are refused and leave the record alone.
    QTest::newRow("GSA") << sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
    QTest::newRow("GLL") << sentence("GPGLL,3954.3318,N,11623.4783,E,123519,A,A");
    QTest::newRow("GSV") << sentence("GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45");
    QTest::newRow("five characters") << QByteArray("$GPGG");
    QTest::newRow("empty") << QByteArray();
}

void tst_Nmea::rejectedSentencesLeaveRecordUntouched()
{
    QFETCH(QByteArray, line);
    QGeoInfo info = earlierFix();
    // valid starts as true so the test can see that a refused line clears it.
    bool valid = true;
    QVERIFY(!parse(line, &info, &valid));
    QVERIFY(!valid);
    // A refused line must leave every field and attribute exactly as earlierFix set them.
    QVERIFY(sameInfo(info, earlierFix()));
    // A null record is refused without touching anything.
    const QByteArray good = sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K");
    valid = true;
    // This call omits the clock argument, so it also compiles against the declaration's default
    // for that parameter.
    QVERIFY(!nmeaParseSentence(good.constData(), good.size(), nullptr, &valid));
}

void tst_Nmea::ggaFields()
{
    QGeoInfo info;
    bool valid = false;
    // Fix quality 4 and a time with hundredths. The date comes from the default clock, since GGA
    // carries none.
    QVERIFY(parse(sentence("GPGGA,123519.25,3954.3318,N,11623.4783,E,4,12,0.9,52.3,M,-8.2,M,,"), &info, &valid));
    QVERIFY(valid);
    QCOMPARE(info.Time, QDateTime(QDate(2026, 3, 5), QTime(12, 35, 19, 250), Qt::UTC));
    QCOMPARE(info.Time.timeSpec(), Qt::UTC);
    QVERIFY(std::abs(info.Latitude - kLat) < 1e-12);
    QVERIFY(std::abs(info.Longitude - kLon) < 1e-12);
    QCOMPARE(info.Altitude, 52.3);
    QCOMPARE(attr(info, GeoAttribute::FixQuality), 4.0);
    QCOMPARE(attr(info, GeoAttribute::Satellites), 12.0);
    QCOMPARE(attr(info, GeoAttribute::Hdop), 0.9);
    // GGA sets only the fix quality, satellite and HDOP attributes from the fields shown, and no
    // speed.
    QVERIFY(!info.Attributes.contains(3));
    QVERIFY(!info.Attributes.contains(int(GeoAttribute::Speed)));

    // S and W hemispheres negate the degrees. A negative altitude is kept as is, and the empty
    // geoid field does not stop the parse.
    QVERIFY(parse(sentence("BDGGA,123520,3954.3318,S,11623.4783,W,1,05,1.5,-3.0,M,,M,,"), &info));
    QVERIFY(std::abs(info.Latitude + kLat) < 1e-12);
    QVERIFY(std::abs(info.Longitude + kLon) < 1e-12);
    QCOMPARE(info.Altitude, -3.0);
}

void tst_Nmea::ggaWithoutPositionKeepsPosition()
{
    QGeoInfo info = earlierFix();
    // Empty latitude and longitude fields: the sentence is still accepted, and the time and
    // quality attributes are updated.
    QVERIFY(parse(sentence("GNGGA,123519,,,,,0,04,25.5,,M,,M,,"), &info));
    // Position and altitude stay as before when no position is given, so a fix without coordinates
    // does not wipe the last known place.
    QCOMPARE(info.Latitude, 30.5);
    QCOMPARE(info.Longitude, 114.25);
    QCOMPARE(info.Altitude, 12.5);
    QCOMPARE(attr(info, GeoAttribute::FixQuality), 0.0);
    QCOMPARE(attr(info, GeoAttribute::Satellites), 4.0);
    QCOMPARE(attr(info, GeoAttribute::Hdop), 25.5);
    QCOMPARE(attr(info, GeoAttribute::Course), 45.0);  // nothing is ever removed
    QCOMPARE(info.Time, QDateTime(QDate(2026, 3, 5), QTime(12, 35, 19), Qt::UTC));

    // A bad latitude (90.5 degrees) keeps the old position as well.
    QVERIFY(parse(sentence("GNGGA,123520,9030.000,N,11623.4783,E,1,04,2.0,60.0,M,,M,,"), &info));
    QCOMPARE(info.Latitude, 30.5);
    // The altitude of 60.0 in this sentence is also ignored. Position and altitude are applied
    // together or not at all.
    QCOMPARE(info.Altitude, 12.5);
    // So does a two-letter hemisphere field.
    QVERIFY(parse(sentence("GNGGA,123521,3954.3318,NN,11623.4783,E,1,04,2.0,60.0,M,,M,,"), &info));
    QCOMPARE(info.Latitude, 30.5);
}

void tst_Nmea::ggaWithoutAltitude()
{
    QGeoInfo info = earlierFix();
    QVERIFY(parse(sentence("GPGGA,123519,3954.3318,N,11623.4783,E,1,08,0.9,,M,,M,,"), &info));
    QVERIFY(std::abs(info.Latitude - kLat) < 1e-12);
    // An empty altitude with a good position sets the altitude to NaN, unlike a missing position,
    // which keeps the old altitude.
    QVERIFY(std::isnan(info.Altitude));
    // Unreadable numbers are skipped one by one, the rest is used.
    QVERIFY(parse(sentence("GPGGA,123519,3954.3318,N,11623.4783,E,x,08,nan,inf,M,,M,,"), &info));
    QCOMPARE(attr(info, GeoAttribute::FixQuality), 1.0);
    QCOMPARE(attr(info, GeoAttribute::Satellites), 8.0);
    QCOMPARE(attr(info, GeoAttribute::Hdop), 0.9);
    QVERIFY(std::isnan(info.Altitude));
}

void tst_Nmea::ggaValidFlag_data()
{
    QTest::addColumn<QByteArray>("quality");
    QTest::addColumn<bool>("valid");
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("6") << QByteArray("6") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("letter") << QByteArray("A") << false;
}

void tst_Nmea::ggaValidFlag()
{
    QFETCH(QByteArray, quality);
    QFETCH(bool, valid);
    QGeoInfo info;
    // Starting from the opposite of the expected value shows that the parser actually writes the
    // flag.
    bool out = !valid;
    // Only a numeric quality above 0 counts as a fix. 0, an empty field and a letter all give
    // valid == false while the sentence is still accepted.
    QVERIFY(parse(sentence("GPGGA,123519,3954.3318,N,11623.4783,E," + quality + ",08,0.9,52.3,M,,M,,"), &info, &out));
    QCOMPARE(out, valid);
    // Too few fields for a quality: not valid.
    out = true;
    // The sentence ends before the quality field, so the flag must still be written as false.
    QVERIFY(parse(sentence("GPGGA,123519,3954.3318,N,11623.4783,E"), &info, &out));
    QVERIFY(!out);
}

void tst_Nmea::ggaDateFromUtcClock_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QDateTime>("expected");
    const QDate day(2026, 3, 5);
    // 07:30 on 6 March in a UTC+8 zone is still 5 March in UTC.
    QTest::newRow("UTC+8 morning") << QDateTime(day, QTime(23, 30), Qt::UTC) << QByteArray("232959")
                                   << QDateTime(day, QTime(23, 29, 59), Qt::UTC);
    // The receiver time is chosen on whichever day puts it within 12 hours of the clock.
    QTest::newRow("same day") << QDateTime(day, QTime(12, 0), Qt::UTC) << QByteArray("115900")
                              << QDateTime(day, QTime(11, 59), Qt::UTC);
    // Clock at 00:00:03 and receiver time 23:59:59: on the same day that would be almost 24 h
    // ahead, so the previous day is used.
    QTest::newRow("receiver still yesterday") << QDateTime(day, QTime(0, 0, 3), Qt::UTC) << QByteArray("235959")
                                              << QDateTime(day.addDays(-1), QTime(23, 59, 59), Qt::UTC);
    QTest::newRow("receiver already tomorrow") << QDateTime(day, QTime(23, 59, 58), Qt::UTC) << QByteArray("000001")
                                               << QDateTime(day.addDays(1), QTime(0, 0, 1), Qt::UTC);
    // Exactly 12 h ahead still resolves to the same day. Half a second more, in the next row,
    // flips to the previous day.
    QTest::newRow("exactly 12 h ahead") << QDateTime(day, QTime(6, 0), Qt::UTC) << QByteArray("180000")
                                        << QDateTime(day, QTime(18, 0), Qt::UTC);
    QTest::newRow("just over 12 h ahead") << QDateTime(day, QTime(6, 0), Qt::UTC) << QByteArray("180000.5")
                                          << QDateTime(day.addDays(-1), QTime(18, 0, 0, 500), Qt::UTC);
    // A clock given with an offset is converted to UTC first: 07:30 at +8 h is 23:30 UTC on the
    // day before.
    QTest::newRow("clock given in local time") << QDateTime(day.addDays(1), QTime(7, 30), Qt::OffsetFromUTC, 8 * 3600)
                                               << QByteArray("232959") << QDateTime(day, QTime(23, 29, 59), Qt::UTC);
}

void tst_Nmea::ggaDateFromUtcClock()
{
    QFETCH(QDateTime, now);
    QFETCH(QByteArray, time);
    QFETCH(QDateTime, expected);
    QGeoInfo info;
    QVERIFY(parse(sentence("GNGGA," + time + ",3954.3318,N,11623.4783,E,1,08,0.9,52.3,M,,M,,"), &info, nullptr, now));
    QCOMPARE(info.Time, expected);
    QCOMPARE(info.Time.timeSpec(), Qt::UTC);
}

void tst_Nmea::ggaDateWithRealClock()
{
    // The parser's own clock: in a UTC+8 zone between 00:00 and 08:00 a local date would be
    // a day ahead of the fix.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The current UTC time of day is written as the GGA time, so the result should be within a
    // minute of the real clock.
    const QByteArray line = sentence("GPGGA," + now.time().toString("hhmmss.zzz").toLatin1()
                                     + ",3954.3318,N,11623.4783,E,1,08,0.9,52.3,M,,M,,");
    QGeoInfo info;
    // No clock argument is passed, so the parser falls back to its own clock. The test checks that
    // this clock is taken in UTC.
    QVERIFY(nmeaParseSentence(line.constData(), line.size(), &info, nullptr));
    QVERIFY2(std::abs(info.Time.msecsTo(now)) < 60000, qPrintable(info.Time.toString(Qt::ISODateWithMs)));
}

void tst_Nmea::rmcFields()
{
    QGeoInfo info = earlierFix();
    bool valid = false;
    QVERIFY(parse(sentence("GPRMC,123519.5,A,3954.3318,N,11623.4783,E,10.0,084.4,230394,003.1,W"), &info, &valid));
    QVERIFY(valid);
    // Two-digit RMC years are placed in the 2000s: year 94 becomes 2094, not 1994.
    QCOMPARE(info.Time, QDateTime(QDate(2094, 3, 23), QTime(12, 35, 19, 500), Qt::UTC));
    QVERIFY(std::abs(info.Latitude - kLat) < 1e-12);
    QVERIFY(std::abs(info.Longitude - kLon) < 1e-12);
    QCOMPARE(info.Altitude, 12.5);  // RMC never changes the altitude
    // Speed is stored in metres per second: 10 knots times 1.852 km/h per knot, divided by 3.6, is
    // about 5.144 m/s.
    QVERIFY(std::abs(attr(info, GeoAttribute::Speed) - 10.0 * 1.852 / 3.6) < 1e-12);
    QCOMPARE(attr(info, GeoAttribute::Course), 84.4);
    // A westerly variation is stored negative, so "003.1,W" becomes -3.1. An easterly one stays
    // positive, as the next sentence shows.
    QCOMPARE(attr(info, GeoAttribute::MagneticVariation), -3.1);

    // NMEA 4.1: mode and navigational status after the variation.
    QVERIFY(parse(sentence("GNRMC,010203.00,A,3954.3318,S,11623.4783,W,0.5,,050326,1.5,E,D,V"), &info, &valid));
    QVERIFY(valid);
    QCOMPARE(info.Time, QDateTime(QDate(2026, 3, 5), QTime(1, 2, 3), Qt::UTC));
    QVERIFY(std::abs(info.Latitude + kLat) < 1e-12);
    QCOMPARE(attr(info, GeoAttribute::MagneticVariation), 1.5);
    QCOMPARE(attr(info, GeoAttribute::Course), 84.4);  // empty course field: kept
}

void tst_Nmea::rmcStatusVoidStillStoresPosition()
{
    QGeoInfo info;
    bool valid = true;
    // Status V marks the fix as not valid, but the coordinates are still stored.
    QVERIFY(parse(sentence("GPRMC,123519,V,3954.3318,N,11623.4783,E,,,050326,,"), &info, &valid));
    QVERIFY(!valid);
    QVERIFY(std::abs(info.Latitude - kLat) < 1e-12);
    QVERIFY(std::isnan(info.Altitude));
    // An empty variation field adds no attribute, and the record started with none.
    QVERIFY(!info.Attributes.contains(int(GeoAttribute::MagneticVariation)));
}

void tst_Nmea::rmcDates_data()
{
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("2094") << QByteArray("123519") << QByteArray("230394") << QDateTime(QDate(2094, 3, 23), QTime(12, 35, 19), Qt::UTC);
    QTest::newRow("2000") << QByteArray("000000") << QByteArray("010100") << QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    // A missing or bad time or date makes the stored Time invalid, even though the record started
    // with a valid one. The time is replaced, not kept.
    QTest::newRow("empty date") << QByteArray("123519") << QByteArray() << QDateTime();
    QTest::newRow("empty time") << QByteArray() << QByteArray("230394") << QDateTime();
    QTest::newRow("bad time") << QByteArray("126000") << QByteArray("230394") << QDateTime();
    QTest::newRow("day 0") << QByteArray("123519") << QByteArray("000326") << QDateTime();
    QTest::newRow("31 February") << QByteArray("123519") << QByteArray("310226") << QDateTime();
    // The date field must be exactly DDMMYY. Eight digits or a sign are refused.
    QTest::newRow("eight digits") << QByteArray("123519") << QByteArray("23032026") << QDateTime();
    QTest::newRow("sign") << QByteArray("123519") << QByteArray("+10326") << QDateTime();
}

void tst_Nmea::rmcDates()
{
    QFETCH(QByteArray, time);
    QFETCH(QByteArray, date);
    QFETCH(QDateTime, expected);
    QGeoInfo info = earlierFix();
    QVERIFY(parse(sentence("GPRMC," + time + ",A,3954.3318,N,11623.4783,E,0.0,0.0," + date + ",,"), &info));
    QCOMPARE(info.Time.isValid(), expected.isValid());
    QCOMPARE(info.Time, expected);
}

void tst_Nmea::rmcWithoutFix()
{
    // What a receiver sends before its first fix.
    const QByteArray line("$GPRMC,,V,,,,,,,,,,N*53");
    QGeoInfo info = earlierFix();
    bool valid = true;
    QVERIFY(nmeaParseSentence(line.constData(), line.size(), &info, &valid));
    QVERIFY(!valid);
    // Empty time and date fields clear the time. Position and attributes are kept, since their
    // fields are empty as well.
    QVERIFY(!info.Time.isValid());
    QCOMPARE(info.Latitude, 30.5);
    QCOMPARE(info.Longitude, 114.25);
    QCOMPARE(info.Attributes, earlierFix().Attributes);
}

void tst_Nmea::vtgFields()
{
    QGeoInfo info = earlierFix();
    bool valid = true;
    QVERIFY(parse(sentence("GPVTG,054.7,T,034.4,M,005.5,N,36.0,K,A"), &info, &valid));
    // VTG carries no fix status, so valid is reported false while the course and speed are still
    // applied.
    QVERIFY(!valid);
    QCOMPARE(attr(info, GeoAttribute::Course), 54.7);
    // Speed comes from the km/h field: 36 / 3.6 = 10 m/s. The knots field (5.5 knots, about 2.83
    // m/s) is not used.
    QCOMPARE(attr(info, GeoAttribute::Speed), 10.0);
    QCOMPARE(info.Time, earlierFix().Time);
    QCOMPARE(info.Latitude, 30.5);

    // Only a course: the speed stays.
    QVERIFY(parse(sentence("GNVTG,10.5,T"), &info));
    QCOMPARE(attr(info, GeoAttribute::Course), 10.5);
    QCOMPARE(attr(info, GeoAttribute::Speed), 10.0);
}

void tst_Nmea::zda_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("full") << QByteArray("GPZDA,201530.00,04,07,2026,00,00") << QDateTime(QDate(2026, 7, 4), QTime(20, 15, 30), Qt::UTC);
    QTest::newRow("fraction") << QByteArray("GNZDA,201530.5,4,7,2026,,") << QDateTime(QDate(2026, 7, 4), QTime(20, 15, 30, 500), Qt::UTC);
    // ZDA needs a four-digit year. A two-digit year, an impossible day or month, a missing time or
    // date, an oversized day or a missing year field all leave the time invalid.
    QTest::newRow("two-digit year") << QByteArray("GPZDA,201530.00,04,07,26,00,00") << QDateTime();
    QTest::newRow("31 June") << QByteArray("GPZDA,201530.00,31,06,2026,00,00") << QDateTime();
    QTest::newRow("month 0") << QByteArray("GPZDA,201530.00,04,00,2026,00,00") << QDateTime();
    QTest::newRow("no time") << QByteArray("GPZDA,,04,07,2026,00,00") << QDateTime();
    QTest::newRow("no date") << QByteArray("GPZDA,201530.00,,,,,") << QDateTime();
    // 4294967295 is the largest 32-bit unsigned value. The day must be rejected rather than wrap
    // into range.
    QTest::newRow("huge day") << QByteArray("GPZDA,201530.00,4294967295,07,2026") << QDateTime();
    QTest::newRow("short") << QByteArray("GPZDA,201530.00,04,07") << QDateTime();
}

void tst_Nmea::zda()
{
    QFETCH(QByteArray, body);
    QFETCH(QDateTime, expected);
    QGeoInfo info = earlierFix();
    bool valid = true;
    QVERIFY(parse(sentence(body), &info, &valid));
    // ZDA carries only time and date, so valid is reported false and the position stays untouched.
    QVERIFY(!valid);
    QCOMPARE(info.Time, expected);
    QCOMPARE(info.Latitude, 30.5);
}

void tst_Nmea::receiverVariants_data()
{
    QTest::addColumn<QByteArray>("line");
    // The trailing ",A,V" fields (mode and status) must not disturb the parse.
    const QByteArray rmc = sentence("GNRMC,123519.000,A,3954.3318,N,11623.4783,E,0.0,0.0,050326,,,A,V");
    QTest::newRow("plain") << rmc;
    QTest::newRow("CR LF left on") << rmc + "\r\n";
    QTest::newRow("LF left on") << rmc + "\n";
    QTest::newRow("CR left on") << rmc + "\r";
    QTest::newRow("leading blank") << " " + rmc;
    QTest::newRow("leading blanks and tab") << "  \t" + rmc;
    QTest::newRow("lower-case checksum") << rmc.left(rmc.size() - 2) + rmc.right(2).toLower();
    // GN already appears in the rmc line above, so looping over the other talkers covers all five
    // prefixes.
    for (const char *talker : {"GP", "BD", "GB", "GL"}) {
        QByteArray other = sentence(QByteArray(talker) + "RMC,123519.000,A,3954.3318,N,11623.4783,E,0.0,0.0,050326,,,A,V");
        QTest::newRow(talker) << other;
    }
}

void tst_Nmea::receiverVariants()
{
    QFETCH(QByteArray, line);
    QGeoInfo info;
    bool valid = false;
    QVERIFY(parse(line, &info, &valid));
    QVERIFY(valid);
    QCOMPARE(info.Time, QDateTime(QDate(2026, 3, 5), QTime(12, 35, 19), Qt::UTC));
    QVERIFY(std::abs(info.Latitude - kLat) < 1e-12);
}

void tst_Nmea::splitAtAnyByte()
{
    // A sentence cut by a read boundary must never pass as a shorter valid one.
    const QList<QByteArray> lines = {
        sentence("GPGGA,123519.25,3954.3318,N,11623.4783,E,4,12,0.9,52.3,M,-8.2,M,,"),
        sentence("GNRMC,123519.5,A,3954.3318,N,11623.4783,E,10.0,084.4,230394,003.1,W,A"),
        sentence("GPVTG,054.7,T,034.4,M,005.5,N,36.0,K,A"),
        sentence("GPZDA,201530.00,04,07,2026,00,00"),
    };
    for (const QByteArray &line : lines) {
        // Every cut from 1 to size-1 gives two non-empty pieces. Neither a prefix nor a suffix may
        // parse or change the record.
        for (int cut = 1; cut < line.size(); ++cut) {
            for (const QByteArray &piece : {line.left(cut), line.mid(cut)}) {
                QGeoInfo info = earlierFix();
                QVERIFY2(!parse(piece, &info), piece.constData());
                QVERIFY(sameInfo(info, earlierFix()));
            }
        }
        QGeoInfo info = earlierFix();
        // The '*' and its two hex digits end the line, so this slice is the full sentence, which
        // must parse. This shows that the refusals above came from the cut.
        QVERIFY(parse(line.left(line.indexOf('*') + 3), &info));
    }
}

void tst_Nmea::fuzz()
{
    // Random bytes and mutated sentences: nothing may crash, read out of bounds (sanitizer
    // build) or leave an impossible position behind; a refused line changes nothing.
    QRandomGenerator rng(20260305);
    const QList<QByteArray> seeds = {
        sentence("GPGGA,123519.25,3954.3318,N,11623.4783,E,4,12,0.9,52.3,M,-8.2,M,,"),
        sentence("GNRMC,123519.5,A,3954.3318,N,11623.4783,E,10.0,084.4,230394,003.1,W,A"),
        sentence("GPVTG,054.7,T,034.4,M,005.5,N,36.0,K,A"),
        sentence("GPZDA,201530.00,04,07,2026,00,00"),
        QByteArray("$GPRMC,,V,,,,,,,,,,N*53"),
    };
    // These are the characters NMEA lines are built from, so mutations stay close to real input
    // and reach the field decoders instead of failing at the first byte.
    const QByteArray alphabet("$*,.0123456789ABCDEFGNSWEMKTVZR \r\n-+e");
    for (int round = 0; round < 60000; ++round) {
        QByteArray line;
        // One round in three (20000 of 60000) is up to 119 fully random bytes. The other rounds
        // mutate a seed sentence.
        if (round % 3 == 0) {
            line.resize(int(rng.bounded(120)));
            for (char &c : line)
                c = char(rng.bounded(256));
        } else {
            line = seeds.at(int(rng.bounded(seeds.size())));
            // Each mutation round applies 1 to 4 edits: replace one byte, remove 1 to 5 bytes,
            // insert one byte, or truncate at the chosen position.
            const int edits = 1 + int(rng.bounded(4));
            // A truncation at position 0 empties the line, which ends the remaining edits early.
            for (int e = 0; e < edits && !line.isEmpty(); ++e) {
                const int at = int(rng.bounded(line.size()));
                switch (rng.bounded(4)) {
                case 0: line[at] = alphabet.at(int(rng.bounded(alphabet.size()))); break;
                case 1: line.remove(at, 1 + int(rng.bounded(5))); break;
                case 2: line.insert(at, alphabet.at(int(rng.bounded(alphabet.size())))); break;
                default: line = line.left(at); break;
                }
            }
            // Mostly keep the checksum right so that the field decoders get the input.
            if (rng.bounded(4) != 0 && line.startsWith('$') && line.contains('*'))
                line = sentence(line.mid(1, line.indexOf('*') - 1));
        }
        QGeoInfo info = earlierFix();
        bool valid = false;
        // The copy holds exactly size() bytes, and only that length is passed to the parser.
        const QByteArray copy = line;  // no terminating zero beyond the length is relied on
        const bool parsed = nmeaParseSentence(copy.constData(), copy.size(), &info, &valid,
                                              QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC));
        // Whatever was parsed, the stored position must stay within valid degree ranges and every
        // attribute must be finite.
        QVERIFY(info.Latitude >= -90 && info.Latitude <= 90);
        QVERIFY(info.Longitude >= -180 && info.Longitude <= 180);
        for (double v : info.Attributes)
            QVERIFY(std::isfinite(v));
        // A refused line must leave the record equal to earlierFix and must clear valid. On
        // failure the line is printed in hex so that it can be replayed.
        if (!parsed)
            QVERIFY2(sameInfo(info, earlierFix()) && !valid, line.toHex().constData());
    }
}

// Runs the tests without creating a GUI application object. The moc include is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_Nmea)
#include "tst_nmea.moc"
