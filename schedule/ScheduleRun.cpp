/*
 * Defines ScheduleRun's constructor and destructor where its unique_ptr targets are complete
 * types.
 */
#include "schedule/ScheduleRun.h"

#include "output/CRecErrorLog.h"
#include "output/CRecFile.h"

namespace torvex {

ScheduleRun::ScheduleRun() = default;
ScheduleRun::~ScheduleRun() = default;

}  // namespace torvex
