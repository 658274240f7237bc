#include "schedule/ScheduleRun.h"

#include "output/CRecErrorLog.h"
#include "output/CRecFile.h"

ScheduleRun::ScheduleRun() = default;
ScheduleRun::~ScheduleRun() = default;
