/*
 * Holds a project's survey and coil settings and converts them to and from an st_ProjectConfig,
 * field by field. A new project stamps CreateTime with the current time in seconds since the
 * epoch, stored as a double. The ID constructor delegates to the default one, so it gets the same
 * stamp.
 */
#include "Data_Project.h"

#include <QDateTime>

Data_Project::Data_Project()
    : CreateTime(double(QDateTime::currentSecsSinceEpoch()))
{
}

Data_Project::Data_Project(int const &id)
    : Data_Project()
{
    ID = id;
}

Data_Project::~Data_Project() = default;

void Data_Project::setProjectConfig(const st_ProjectConfig *config)
{
    // A null config leaves every field as it was.
    if (!config)
        return;
    WorkConfig = config->WorkConfig;
    LineNoStart = config->LineNoStart;
    LineNoSetp = config->LineNoSetp;
    PointNoStart = config->PointNoStart;
    PointNoStep = config->PointNoStep;
    SendCoil_Len = config->SendCoil_Len;
    SendCoil_Width = config->SendCoil_Width;
    SendCoil_Turns = config->SendCoil_Turns;
    RecvCoil_Size = config->RecvCoil_Size;
    RecvCoil_Gain = config->RecvCoil_Gain;
    OffTime = config->OffTime;
    PointLen_D = config->PointLen_D;
    PointLen_R = config->PointLen_R;
    // CreateTime is taken from the config too, which replaces the stamp made at construction.
    CreateTime = config->CreateTime;
}

st_ProjectConfig Data_Project::getProjectConfig() const
{
    st_ProjectConfig config;
    config.WorkConfig = WorkConfig;
    config.LineNoStart = LineNoStart;
    config.LineNoSetp = LineNoSetp;
    config.PointNoStart = PointNoStart;
    config.PointNoStep = PointNoStep;
    config.SendCoil_Len = SendCoil_Len;
    config.SendCoil_Width = SendCoil_Width;
    config.SendCoil_Turns = SendCoil_Turns;
    config.RecvCoil_Size = RecvCoil_Size;
    config.RecvCoil_Gain = RecvCoil_Gain;
    config.OffTime = OffTime;
    config.PointLen_D = PointLen_D;
    config.PointLen_R = PointLen_R;
    config.CreateTime = CreateTime;
    return config;
}
