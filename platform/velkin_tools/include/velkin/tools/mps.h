#pragma once

// Every record of velkin::tools::mps.

#include <velkin/tools/mps/eye_gaze.h>
#include <velkin/tools/mps/hand_tracking.h>
#include <velkin/tools/mps/open_loop_trajectory.h>
