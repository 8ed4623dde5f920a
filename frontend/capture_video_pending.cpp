// Stand-ins for video capture, which is not built yet. Weak, so the AVI writer
// replaces each of them: the video key says once that there is no video
// capture and never switches it on.
#include "frontend/capture_internal.h"
#include "frontend/console.h"

__attribute__((weak)) void CAPTURE_VideoKey(bool pressed)
{
    static bool reported = false;
    if (!pressed || reported)
        return;
    reported = true;
    CONSOLE_PrintLine("Video capture is not available yet.");
}

__attribute__((weak)) void CAPTURE_FinishVideo() { }

__attribute__((weak)) void CAPTURE_VideoFrame(const CapturePicture& /*picture*/, float /*fps*/) { }

__attribute__((weak)) void CAPTURE_VideoAudio(
    uint32_t /*rate*/, uint32_t /*count*/, const int16_t* /*frames*/)
{
}
