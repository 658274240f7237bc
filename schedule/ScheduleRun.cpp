#include "schedule/ScheduleRun.h"

#include "output/CRecFile.h"

ScheduleRun::ScheduleRun() = default;
ScheduleRun::~ScheduleRun() = default;
