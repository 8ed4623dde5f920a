/*
 * Defines the shared video BIOS record, which starts with its header's default values.
 */
#include "video/video_bios_state.h"

VideoBiosState int10_state;
