#pragma once
// What the simulated survey looks like: the ground, the loop and the receiver front end.

struct SimEarth {
    double resistivity = 100.0;   // ohm m, of the homogeneous half-space
    double current = 10.0;        // A, transmitter current
    double offTimeUs = 40.0;      // turn-off time, us: from its start to where its record reads off
    double loopRadius = 0.5;      // m, equivalent radius of the transmitter loop
    int turns = 32;
    double receiverArea = 15.024; // m^2, effective area of the receiver coil
    double gain = 11.0;           // applied in the receiver before the values are sent
    double noise = 1.0e-6;        // V, noise of one transient in one 1.6 us sample
};
