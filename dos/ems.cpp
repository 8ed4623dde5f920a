// The expanded memory manager, after the Lotus/Intel/Microsoft Expanded Memory
// Specification 4.0 (1987).
#include "dos/ems.h"

#include "config/section.h"

uint8_t EMS_ReadType(Section* section)
{
    const std::string kind = static_cast<Section_prop*>(section)->ReadString("ems");
    if (kind == "true")
        return EMS_TRUE;
    if (kind == "emsboard")
        return EMS_BOARD;
    if (kind == "emm386")
        return EMS_EMM386;
    return EMS_OFF;
}
