#pragma once

// The work settings row written once when a project is created.
class Data_WorkSet
{
public:
    Data_WorkSet() = default;
    virtual ~Data_WorkSet() = default;

    int ID = 0;
    int WorkConfig = 0;
    double SendCoil_Len = 0.8862;
    double SendCoil_Width = 0.8862;
    double SendCoil_Turns = 32.0;
    double RecvCoil_Size = 15.024;
    double RecvCoil_Gain = 11.0;
};
