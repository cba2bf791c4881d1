#pragma once

// Every record of velkin::tools::calibration.

#include <velkin/tools/calibration/device_calibration.h>
#include <velkin/tools/calibration/device_calibration_json.h>
