// Until the joystick groups exist no host joystick is polled. Weak, so the
// real definition replaces it.
#include "frontend/mapper.h"

__attribute__((weak)) void MAPPER_PollJoysticks() { }
