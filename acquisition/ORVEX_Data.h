#pragma once
// One upload of the acquisition controller: the header of the sounding and the records of
// the repeats it carries, one transmitter record and one record per used receiver channel
// for each repeat, oldest first.

#include "DeviceRecords.h"

#include <QList>
#include <QMetaType>
#include <array>
#include <cstdint>

struct ORVEX_Data {
    static constexpr int Channels = 5;

    double LineNo = 0.0;        // filled by the project data when it saves
    double PointNo = 0.0;       // filled by the project data when it saves
    uint8_t SampleMode = 0;     // ORVEX_Collector::ORVEXSampleMode
    uint8_t ContinueMode = 0;   // ORVEX_Collector::ORVEXContinueMode
    float ParamFs = 0.0f;       // transmit frequency, Hz
    int32_t ParamPeriod = 0;    // stacking count
    int32_t ParamRepeat = 0;    // repeats per point; 1 in continuous mode
    QList<st_TEMSendData> SendList;
    // Channels at or above the receiver count stay empty; every used list is as long as
    // SendList.
    std::array<QList<st_RecvData_RXB4470>, Channels> RecvList;
};

Q_DECLARE_METATYPE(ORVEX_Data)
