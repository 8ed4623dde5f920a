// The screenshot of a bare-machine run: the last frame the render pipeline
// completed, written by the capture files' PNG writer.
#include <cstdio>

#include "frontend/capture.h"
#include "render/render.h"
#include "tools/bare_machine/bare_machine.h"

std::string BARE_WriteScreenshot(const std::string& path)
{
    const RenderFrameView frame = RENDER_LastCompletedFrame();
    if (!frame.pixels)
        return "no frame was completed";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return path + ": cannot be created";
    CapturePicture picture;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.bpp = frame.bits_per_pixel;
    picture.pitch = frame.pitch;
    picture.pixels = frame.pixels;
    picture.palette = frame.palette;
    const std::string error = CAPTURE_WritePng(file, picture);
    if (std::fclose(file) != 0 && error.empty()) {
        std::remove(path.c_str());
        return path + ": the file could not be written";
    }
    if (!error.empty()) {
        std::remove(path.c_str());
        return path + ": " + error;
    }
    return "";
}
