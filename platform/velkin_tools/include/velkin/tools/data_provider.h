#pragma once

// Every record of velkin::tools::data_provider.

#include <velkin/tools/data_provider/audio_data.h>
#include <velkin/tools/data_provider/barometer_data.h>
#include <velkin/tools/data_provider/beacon_data.h>
#include <velkin/tools/data_provider/frontend_output.h>
#include <velkin/tools/data_provider/gps_data.h>
#include <velkin/tools/data_provider/image_data.h>
#include <velkin/tools/data_provider/motion_data.h>
#include <velkin/tools/data_provider/pixel_frame.h>
#include <velkin/tools/data_provider/pixel_view.h>
#include <velkin/tools/data_provider/ppg_data.h>
#include <velkin/tools/data_provider/tendrel_data.h>
