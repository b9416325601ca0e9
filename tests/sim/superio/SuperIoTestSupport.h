// The Super I/O's tests share this: a default board and the chip's ports as the plug-in drives them
// (one configuration cycle per access, the monitor's bank selected at every access), and the check
// that a bad value of the "superIo" section is refused with its key.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/core/Board.h"
#include "sim/core/DefaultProfile.h"
#include "sim/core/ProfileError.h"
#include "sim/devices/SuperIo.h"
#include "tests/sim/SimTestSupport.h"

namespace superiotest {

using simtest::defaultProfile;

class SuperIoTest : public testing::Test {
  protected:
    void boot(const sim::Json &profile) { board_ = sim::Board::fromProfile(profile); }
    void SetUp() override { boot(defaultProfile()); }

    sim::SuperIo &chip() { return board_->component<sim::SuperIo>(sim::SuperIo::kComponentName); }
    uint8_t in(uint16_t port) { return uint8_t(*board_->driver().readPort(port, 1)); }
    void out(uint16_t port, uint8_t value) { ASSERT_TRUE(board_->driver().writePort(port, 1, value)); }

    void enter()
    {
        out(0x2E, 0x87);
        out(0x2E, 0x87);
    }
    void exitConfig() { out(0x2E, 0xAA); }
    // One configuration cycle as the plug-in makes it.
    uint8_t sioRead(uint8_t device, uint8_t index)
    {
        enter();
        out(0x2E, 0x07);
        out(0x2F, device);
        out(0x2E, index);
        uint8_t value = in(0x2F);
        exitConfig();
        return value;
    }
    void sioWrite(uint8_t device, uint8_t index, uint8_t value)
    {
        enter();
        out(0x2E, 0x07);
        out(0x2F, device);
        out(0x2E, index);
        out(0x2F, value);
        exitConfig();
    }
    void hwmWrite(uint8_t bank, uint8_t index, uint8_t value)
    {
        out(0x295, 0x4E);
        uint8_t old = in(0x296);
        out(0x295, 0x4E);
        out(0x296, uint8_t((old & 0xF0) | bank));
        out(0x295, index);
        out(0x296, value);
    }
    uint8_t hwmRead(uint8_t bank, uint8_t index)
    {
        out(0x295, 0x4E);
        uint8_t old = in(0x296);
        out(0x295, 0x4E);
        out(0x296, uint8_t((old & 0xF0) | bank));
        out(0x295, index);
        return in(0x296);
    }

    std::unique_ptr<sim::Board> board_;
};

// A value put at a JSON pointer of the default profile, and the key the refusal must name.
struct BadValue {
    const char *pointer;
    sim::Json value;
    const char *key;
};

// Each case on its own default board whose watchdog runs in seconds with 5 left, as a board saved
// with it running holds it.
inline void expectRefused(std::initializer_list<BadValue> cases)
{
    for (const BadValue &c : cases) {
        SCOPED_TRACE(c.pointer);
        sim::Json profile = defaultProfile();
        profile["superIo"]["registers"] = {
            {"devices", {{"0x08", {{"0x30", "0x10"}, {"0xF9", "0x05"}}}, {"0x0D", {{"0xF0", "0x08"}}}}}};
        profile[sim::Json::json_pointer(c.pointer)] = c.value;
        try {
            sim::Board::fromProfile(profile);
            ADD_FAILURE() << "accepted";
        } catch (const sim::ProfileError &e) {
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
}

} // namespace superiotest
