#pragma once

// The first-generation device classes: client, device, managers, streaming
// client and its observers.
#include "tesri/sdk/device/device.h"
#include "tesri/sdk/device/device_client.h"
#include "tesri/sdk/device/recording_manager.h"
#include "tesri/sdk/device/streaming_client.h"
#include "tesri/sdk/device/streaming_client_observer.h"
#include "tesri/sdk/device/streaming_manager.h"
#include "tesri/sdk/device/wifi_manager.h"
#include "tesri/sdk/types.h"
