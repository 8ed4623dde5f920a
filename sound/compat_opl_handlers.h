// sound/compat_opl_handlers.h -- the compatible FM engine behind the chip
// module: OPL2::Handler drives the engine's OPL2 instance (mono), and
// OPL3::Handler its OPL3 instance (stereo). Neither holds state of its own.
#pragma once

#include <cstdint>

#include "sound/adlib.h"

namespace OPL2 {

class Handler final : public Adlib::Handler {
public:
    uint32_t SelectRegister(uint32_t port, uint8_t value) override;
    void StoreRegister(uint32_t reg, uint8_t value) override;
    void Render(AudioChannel* channel, uint64_t frames) override;
    void Setup(uint32_t rate) override;
};

} // namespace OPL2

namespace OPL3 {

class Handler final : public Adlib::Handler {
public:
    uint32_t SelectRegister(uint32_t port, uint8_t value) override;
    void StoreRegister(uint32_t reg, uint8_t value) override;
    void Render(AudioChannel* channel, uint64_t frames) override;
    void Setup(uint32_t rate) override;
};

} // namespace OPL3
