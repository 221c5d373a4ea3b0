/*
 * Turns a stored sample's blobs into vectors through Data_Calc and derives the transmitter current
 * and turn-off time from them. Receiver values come from GetRecvData_RAW, optionally divided by
 * the bounded current. GetRecvData then hands them, with the turn-off time, to
 * Data_Calc::processDecay. The Rxb4470 getters wrap either result with the sample's type, rates
 * and start time.
 */
#include "Data_Sample.h"

#include "Data_Calc.h"

#include <cmath>

namespace {
// Bounds of GetSendI. The lower one also stands for a missing or unusable waveform.
constexpr double kSendIMin = 1e-5;
constexpr double kSendIMax = 9999.0;
}  // namespace

st_SampleData_Send Data_Sample::GetSendData() const
{
    st_SampleData_Send send;
    send.SendFs = SendFs;
    send.SampleSendFs = SampleSendFs;
    send.DATA_SEND = DATA_SEND;
    send.SampleOffFs = SampleOffFs;
    send.DATA_SOFF = DATA_SOFF;
    return send;
}

double Data_Sample::GetSendI() const
{
    const QVector<double> wave = Data_Calc::byteArrayToVector(DATA_SEND);
    const int n = wave.size();
    // Fewer than four values (n from 0 to 3) give no current: the lower bound is returned.
    if (n / 4 == 0)
        return kSendIMin;
    double current;
    if (n / 8 == 0) {
        // One difference over a divisor of n/8 = 0: unbounded when it is not 0.
        current = std::fabs(wave[0] - wave[n / 2]) > 0 ? kSendIMax : kSendIMin;
    } else {
        current = Data_Calc::sendIFromWave(wave);
    }
    // A NaN or a value at or below the floor, such as 0, becomes 1e-5; anything above 9999 is cut
    // to 9999.
    if (std::isnan(current) || current <= kSendIMin)
        return kSendIMin;
    return std::min(current, kSendIMax);
}

double Data_Sample::GetOffTime() const
{
    return Data_Calc::calcOffTime(SampleOffFs, Data_Calc::byteArrayToVector(DATA_SOFF));
}

void Data_Sample::revDataDivI(QVector<double> *values) const
{
    if (!values)
        return;
    const double current = GetSendI();  // never 0: bounded below
    for (double &v : *values)
        v /= current;
}

void Data_Sample::GetRecvData_RAW(QVector<double> *data, QVector<double> *pos, bool divI) const
{
    if (!data || !pos)
        return;
    *data = Data_Calc::byteArrayToVector(DATA_RECV);
    if (divI)
        revDataDivI(data);
    *pos = Data_Calc::byteArrayToVector(DATA_RECV_POS);
}

void Data_Sample::GetRecvData(QVector<double> *data, QVector<double> *pos, int sampleMode, bool divI) const
{
    // The turn-off time is estimated from DATA_SOFF on every call; a caller that already has it
    // uses the overload taking offTime.
    GetRecvData(data, pos, sampleMode, divI, GetOffTime());
}

void Data_Sample::GetRecvData(QVector<double> *data, QVector<double> *pos, int sampleMode, bool divI,
                              double offTime) const
{
    if (!data || !pos)
        return;
    // Division by the current, when divI is set, happens here, before processDecay works on the
    // vectors.
    GetRecvData_RAW(data, pos, divI);
    Data_Calc::processDecay(data, pos, offTime, sampleMode);
}

namespace {
st_RecvData_RXB4470 recordOf(const Data_Sample &s, const QVector<double> &data, const QVector<double> &pos)
{
    st_RecvData_RXB4470 r;
    r.Type = s.TYPE;
    r.SendFs = s.SendFs;
    r.RecvFs = s.RecvFs;
    r.TimePos = pos;
    r.RecvData = data;
    r.StartTime = s.StartTime;
    return r;
}
}  // namespace

st_RecvData_RXB4470 Data_Sample::GetRecvData_Rxb4470_RAW(bool divI) const
{
    QVector<double> data, pos;
    GetRecvData_RAW(&data, &pos, divI);
    return recordOf(*this, data, pos);
}

st_RecvData_RXB4470 Data_Sample::GetRecvData_Rxb4470(bool divI, int sampleMode) const
{
    QVector<double> data, pos;
    GetRecvData(&data, &pos, sampleMode, divI);
    return recordOf(*this, data, pos);
}
