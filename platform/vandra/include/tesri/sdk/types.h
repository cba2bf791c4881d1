#pragma once

// Every first-generation value type of the library: results and errors,
// enums, records, and the process-wide settings.
#include "mirel/logging/level.h"
#include "tesri/sdk/types/device_client_config.h"
#include "tesri/sdk/types/device_info.h"
#include "tesri/sdk/types/device_status.h"
#include "tesri/sdk/types/enums.h"
#include "tesri/sdk/types/error.h"
#include "tesri/sdk/types/error_code.h"
#include "tesri/sdk/types/extensions.h"
#include "tesri/sdk/types/recording_config.h"
#include "tesri/sdk/types/result.h"
#include "tesri/sdk/types/settings.h"
#include "tesri/sdk/types/streaming_config.h"
#include "tesri/sdk/types/streaming_data_type.h"
#include "tesri/sdk/types/streaming_subscription_config.h"
#include "tesri/sdk/types/tic_sync_status.h"
#include "tesri/sdk/types/wifi.h"
