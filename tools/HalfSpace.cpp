#include "HalfSpace.h"

#include <cmath>
#include <limits>

namespace HalfSpace {
namespace {
const double SqrtPi = std::sqrt(3.14159265358979323846);
}

double shapeClosedForm(double x)
{
    return 3.0 * std::erf(x) - (2.0 / SqrtPi) * x * (3.0 + 2.0 * x * x) * std::exp(-x * x);
}

double shapeSeries(double x)
{
    // (8/sqrt(pi)) sum_k (-1)^k x^(2k+5) / (k! (2k+5)); alternating with shrinking terms
    // for x < 1, so it stops once a term no longer changes the sum.
    const double x2 = x * x;
    double power = x2 * x2 * x;  // x^(2k+5) / k! with its sign, k = 0
    double sum = 0.0;
    for (int k = 0; k < 60; ++k) {
        const double term = power / (2.0 * k + 5.0);
        sum += term;
        if (std::fabs(term) <= std::fabs(sum) * std::numeric_limits<double>::epsilon())
            break;
        power *= -x2 / (k + 1.0);
    }
    return 8.0 / SqrtPi * sum;
}

double shapeFunction(double x)
{
    if (std::isinf(x))
        return 3.0;
    return x < 1.0 ? shapeSeries(x) : shapeClosedForm(x);
}

double dBzdt(double t, double sigma, const Loop &loop)
{
    const double a = loop.radius;
    const double x = t > 0.0 ? a * std::sqrt(Mu0 * sigma / (4.0 * t)) : std::numeric_limits<double>::infinity();
    return -(loop.turns * loop.current / (sigma * a * a * a)) * shapeFunction(x);
}

double lateTimeAsymptote(double t, double sigma, const Loop &loop)
{
    const double a = loop.radius;
    return loop.turns * loop.current * a * a * std::pow(sigma, 1.5) * std::pow(Mu0, 2.5)
        / (20.0 * SqrtPi * std::pow(t, 2.5));
}
} // namespace HalfSpace
