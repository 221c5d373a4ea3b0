#pragma once
// Step-off response of a homogeneous half-space at the centre of a circular loop, used by
// the device simulator to give the receivers a physically plausible decay.

namespace HalfSpace {
constexpr double Mu0 = 4.0e-7 * 3.14159265358979323846;  // H/m

// f(x) = 3 erf(x) - (2/sqrt(pi)) x (3 + 2x^2) exp(-x^2). Below x = 1 the two terms cancel
// to a few digits, so the power series is used there instead.
double shapeFunction(double x);
double shapeClosedForm(double x);
double shapeSeries(double x);

struct Loop {
    double radius = 0.5;   // m, radius of the equivalent circular loop
    int turns = 32;
    double current = 10.0; // A
};

// dBz/dt in T/s at time t (s) after the end of the turn-off, for conductivity sigma (S/m).
// Negative: the field decays. t <= 0 gives the early-time limit.
double dBzdt(double t, double sigma, const Loop &loop);
// Late-time asymptote of -dBz/dt: N I a^2 sigma^1.5 mu0^2.5 / (20 sqrt(pi) t^2.5).
double lateTimeAsymptote(double t, double sigma, const Loop &loop);
} // namespace HalfSpace
