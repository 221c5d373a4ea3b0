#pragma once
#include "ProjectRecords.h"

#include <QString>

// The single settings row of a project file (table Data_Project, ID 1).
class Data_Project
{
public:
    Data_Project();
    explicit Data_Project(int const &id);
    virtual ~Data_Project();

    void setProjectConfig(const st_ProjectConfig *config);
    st_ProjectConfig getProjectConfig() const;

    int ID = 0;
    int WorkConfig = 0;
    double LineNoStart = 0.0;
    double LineNoSetp = 0.0;  // sic: the column is named so in every project file
    double PointNoStart = 0.0;
    double PointNoStep = 10.0;
    double SendCoil_Len = 0.8862;
    double SendCoil_Width = 0.8862;
    double SendCoil_Turns = 32.0;
    double RecvCoil_Size = 15.024;
    double RecvCoil_Gain = 11.0;
    double OffTime = 0.0;
    double PointLen_D = 0.0;
    double PointLen_R = 0.0;
    double CreateTime = 0.0;  // whole seconds since the epoch, taken at construction
    QString NOTE;
    QString SSID;
};
