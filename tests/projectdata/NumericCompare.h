/*
 * Compares doubles for test assertions within a relative tolerance of 1e-12, with two NaNs counted
 * as equal, and extends that to vectors by reporting a size mismatch or the first index that
 * differs. COMPARE_NEAR and COMPARE_VECTORS wrap these in QVERIFY2, so a failure prints the
 * expression and its values to 17 significant digits.
 */
#pragma once
#include <QString>
#include <QVector>
#include <algorithm>
#include <cmath>

// Equal to 1e-12 relative; NaN equals NaN.
inline bool nearlyEqual(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // Exact equality is tested first so that equal infinities pass; for them a - b would be NaN
    // and fail the tolerance test.
    if (a == b)
        return true;
    // The tolerance scales with the larger magnitude: 1.0 and 1.0 + 1e-13 pass, but 1e-300 against
    // 0 fails.
    return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

// Empty when equal, else a description of the first difference.
inline QString vectorDiff(const QVector<double> &got, const QVector<double> &want)
{
    // Sizes are checked before elements, so two empty vectors count as equal.
    if (got.size() != want.size())
        return QStringLiteral("size %1, expected %2").arg(got.size()).arg(want.size());
    for (int i = 0; i < got.size(); ++i)
        if (!nearlyEqual(got[i], want[i]))
            return QStringLiteral("[%1] = %2, expected %3").arg(i).arg(got[i], 0, 'g', 17).arg(want[i], 0, 'g', 17);
    return QString();
}

#define COMPARE_NEAR(got, want)                                                                     \
    QVERIFY2(nearlyEqual((got), (want)),                                                            \
             qPrintable(QStringLiteral("%1 = %2, expected %3").arg(#got).arg((got), 0, 'g', 17).arg((want), 0, 'g', 17)))
// The do-while(0) makes the macro, with its local diff_, a single statement.
#define COMPARE_VECTORS(got, want)                                                                  \
    do {                                                                                            \
        const QString diff_ = vectorDiff((got), (want));                                            \
        QVERIFY2(diff_.isEmpty(), qPrintable(QStringLiteral(#got ": ") + diff_));                   \
    } while (0)
