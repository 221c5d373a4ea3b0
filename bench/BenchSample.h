#pragma once
// A stored sample of a 25 Hz TEM sounding with flat test vectors, shared by the
// project-file benchmarks.
#include "Data_Sample.h"
#include "SampleBlob.h"

inline Data_Sample benchSample(int recvValues, int sendValues)
{
    Data_Sample sample;
    sample.PERIOD = 500;
    sample.DATA_RECV = vectorToSampleBlob(QVector<double>(recvValues, 1e-6));
    sample.DATA_RECV_POS = vectorToSampleBlob(QVector<double>(recvValues, 100.0));
    sample.DATA_RECV_LEN = vectorToSampleBlob(QVector<double>(recvValues, 1.6));
    sample.DATA_SEND = vectorToSampleBlob(QVector<double>(sendValues, 2.0));
    sample.DATA_SOFF = vectorToSampleBlob(QVector<double>(sendValues, 0.1));
    sample.SendFs = 25;
    sample.SampleSendFs = sample.SampleOffFs = 2000000;
    sample.RecvFs = 625000;
    sample.USE = 1;
    return sample;
}
