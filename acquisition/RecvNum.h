#pragma once
// The process-wide receiver count ("RecvNum" of config.ini): how many receivers the crew
// runs. The main window sets it from the configuration; the controller and the project
// data read it. Always within 1..5, the number of receiver slots.

namespace RecvNum {

constexpr int Min = 1;
constexpr int Max = 5;
constexpr int Default = 5;

int value();
// Keeps `count` clamped to Min..Max (logged when it had to be) and returns what is kept.
int set(int count);

} // namespace RecvNum
