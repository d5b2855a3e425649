#include "Emulator.h"

#include "Cartridge.h"

// flags.h first: it says which cores the library was built with, and the
// core's structures depend on it.
#include <mgba/flags.h>

#include <mgba/core/config.h>
#include <mgba/core/core.h>
#include <mgba/gb/core.h>
#include <mgba-util/vfs.h>

#include <memory>
#include <stdexcept>

namespace {

// The program is done well within the first frame; three leave room.
constexpr int kFrames = 3;

struct CoreDeleter {
    void operator()(mCore* core) const
    {
        mCoreConfigDeinit(&core->config);
        core->deinit(core);
    }
};

}  // namespace

Play play(const std::vector<std::uint8_t>& image)
{
    std::unique_ptr<mCore, CoreDeleter> core(GBCoreCreate());
    if (!core || !core->init(core.get()))
        throw std::runtime_error("the mGBA Game Boy core cannot be created");
    mCoreInitConfig(core.get(), nullptr);

    unsigned width = 0;
    unsigned height = 0;
    core->desiredVideoDimensions(core.get(), &width, &height);
    std::vector<color_t> video(static_cast<std::size_t>(width) * height);
    core->setVideoBuffer(core.get(), video.data(), width);

    // The core keeps the VFile and closes it when it is destroyed.
    VFile* rom = VFileFromConstMemory(image.data(), image.size());
    if (!rom || !core->loadROM(core.get(), rom))
        throw std::runtime_error("the mGBA core refuses the cartridge image");
    core->reset(core.get());
    for (int frame = 0; frame < kFrames; ++frame)
        core->runFrame(core.get());

    auto at = [&](std::uint16_t address) { return static_cast<std::uint8_t>(core->busRead8(core.get(), address)); };
    Play result;
    result.finished = at(cartridge::kDoneMarker) == 'O' && at(cartridge::kDoneMarker + 1) == 'K';
    result.startLevel = at(cartridge::kStartLevel);
    result.lives = at(cartridge::kLives);
    result.energyFirstLife = at(cartridge::kEnergyFirstLife);
    result.energyLaterLives = at(cartridge::kEnergyLaterLives);
    result.livesLeft = at(cartridge::kLivesLeft);
    result.livesLost = at(cartridge::kLivesLost);
    return result;
}

std::string describe(const Play& play)
{
    return std::string(play.finished ? "finished" : "did not finish") + ", start level "
           + std::to_string(play.startLevel) + ", lives " + std::to_string(play.lives) + ", energy of the first life "
           + std::to_string(play.energyFirstLife) + ", energy of later lives " + std::to_string(play.energyLaterLives)
           + ", lives left " + std::to_string(play.livesLeft) + ", lives lost " + std::to_string(play.livesLost);
}
