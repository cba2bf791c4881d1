#pragma once

// Every record of velkin::tools::calibration.

#include <velkin/tools/calibration/device_calibration.h>
