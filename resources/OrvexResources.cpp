#include "OrvexResources.h"

#include <QtGlobal>
#include <mutex>

// Q_INIT_RESOURCE declares an extern function and must stay outside any namespace.
static void registerOrvexResources()
{
    Q_INIT_RESOURCE(orvex);
}

void initOrvexResources()
{
    static std::once_flag once;
    std::call_once(once, registerOrvexResources);
}
