// The firmware's UEFI variable service as the update library calls it: a VariableRequest block
// whose address goes in register value 4 of SetPortValReg(0xB2, 0xEF, ...), VariableParameters,
// the name and the data in buffers of the caller's own allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "SimTestSupport.h"
#include "sim/firmware/VariableService.h"
#include "sim/firmware/VariableStore.h"
#include "sim/standins/BoardInstance.h"
#include "zl/zlio.h"

namespace {

using sim::Guid;
using sim::Json;
using sim::VariableService;

constexpr const char *kFtmGuid = "4034591C-48EA-4CDC-864F-E7CB61CFD0F2";
constexpr const char *kSetupGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";

Json serviceProfile()
{
    Json profile = simtest::smallProfile();
    profile["variableService"] = {{"maxDataSize", "0x100"}};
    profile["uefiVariables"] = Json::parse(R"([
        {"name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "attributes": 7, "data": "10 21 32 43"}
    ])");
    return profile;
}

// What a SetVariable request carries.
struct SetRequest {
    uint8_t function = 3;
    std::u16string name = u"FTMActiveFlag";
    const char *guid = kFtmGuid;
    uint32_t attributes = 7;
    std::vector<uint8_t> data = {1};
    std::optional<uint32_t> size; // default: data.size()
};

struct Answer {
    uint32_t word0 = 0;
    uint32_t word24 = 0;
    uint8_t low() const { return uint8_t(word0); }
    uint8_t error() const { return uint8_t(word0 >> 8); }
    bool failed() const { return (word24 & 1) != 0; }
};

class VariableServiceTest : public testing::Test {
  protected:
    virtual Json profile() const { return serviceProfile(); }

    void SetUp() override
    {
        sim::boot(profile());
        // The four buffers allocated by the caller, as the library does without KNVB.
        for (auto [size, phys, linear] :
             {std::tuple{0x80u, &request_, &requestMap_}, std::tuple{0x80u, &parameters_, &parametersMap_},
              std::tuple{0x200u, &name_, &nameMap_}, std::tuple{0x2000u, &data_, &dataMap_}}) {
            HANDLE free, unmap;
            *phys = uint32_t(AllocatePhysMemory(size, &free));
            ASSERT_NE(*phys, 0u);
            *linear = static_cast<uint8_t *>(MapPhysToLin(*phys, size, &unmap));
            ASSERT_NE(*linear, nullptr);
        }
    }

    static sim::VariableStore &store()
    {
        return sim::board().component<sim::VariableStore>(sim::VariableStore::kComponentName);
    }
    static VariableService &service()
    {
        return sim::board().component<VariableService>(VariableService::kComponentName);
    }

    // Fills the buffers as SetFirmwareVariable does; `tweak` may change them before the SMI.
    Answer set(const SetRequest &r, const std::function<void()> &tweak = {})
    {
        std::memset(nameMap_, 0, 0x200);
        std::memcpy(nameMap_, r.name.data(), std::min<std::size_t>(r.name.size() * 2, 0x200));
        std::memcpy(parametersMap_, Guid::parse(r.guid)->bytes().data(), 16);
        uint32_t size = r.size.value_or(uint32_t(r.data.size()));
        const uint32_t words[] = {name_, r.attributes, size, data_};
        std::memcpy(parametersMap_ + 16, words, sizeof words);
        std::copy(r.data.begin(), r.data.end(), dataMap_);
        std::memset(requestMap_, 0, 48);
        uint32_t head = uint32_t(r.function) << 8 | 0xEF;
        std::memcpy(requestMap_, &head, 4);
        std::memcpy(requestMap_ + 4, &parameters_, 4);
        if (tweak)
            tweak();
        ZlioRegs regs{};
        regs.v[4] = request_;
        SetPortValReg(0xB2, 0xEF, 1, regs);
        Answer a;
        std::memcpy(&a.word0, requestMap_, 4);
        std::memcpy(&a.word24, requestMap_ + 24, 4);
        return a;
    }

    uint32_t request_ = 0, parameters_ = 0, name_ = 0, data_ = 0;
    uint8_t *requestMap_ = nullptr, *parametersMap_ = nullptr, *nameMap_ = nullptr, *dataMap_ = nullptr;
};

TEST_F(VariableServiceTest, SetVariableStoresIntoTheVariableStore)
{
    // "FTMActiveFlag" as the update library writes it after an update.
    Answer a = set({});
    EXPECT_NE(a.low(), 0xEF);
    EXPECT_EQ(a.error(), 0);
    EXPECT_FALSE(a.failed());
    const sim::UefiVariable *flag = store().find("FTMActiveFlag", *Guid::parse(kFtmGuid));
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->attributes(), 7u);
    EXPECT_EQ(flag->data(), std::vector<uint8_t>{1});

    // Rewriting an existing variable with its own attributes replaces its data, size included.
    a = set({.name = u"Setup", .guid = kSetupGuid, .data = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}});
    EXPECT_EQ(a.error(), 0);
    EXPECT_EQ(store().find("Setup", *Guid::parse(kSetupGuid))->data(),
              (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));

    // The largest size the store takes.
    a = set({.name = u"Big", .data = std::vector<uint8_t>(0x100, 0x5A)});
    EXPECT_EQ(a.error(), 0);
    EXPECT_EQ(store().find("Big", *Guid::parse(kFtmGuid))->size(), 0x100u);

    // A size of 0 deletes.
    a = set({.name = u"Setup", .guid = kSetupGuid, .data = {}});
    EXPECT_EQ(a.error(), 0);
    EXPECT_FALSE(a.failed());
    EXPECT_EQ(store().find("Setup", *Guid::parse(kSetupGuid)), nullptr);

    // What was stored goes back into the profile on save.
    Json saved = sim::board().profile();
    bool found = false;
    for (const Json &v : saved["uefiVariables"])
        found = found || v["name"] == "FTMActiveFlag";
    EXPECT_TRUE(found);
}

TEST_F(VariableServiceTest, RefusedRequestsCarryTheirErrorCodeAndStoreNothing)
{
    std::u16string unterminated(256, u'A');
    struct Case {
        const char *what;
        SetRequest request;
        uint8_t error;
        std::function<void()> tweak = {};
    } cases[] = {
        {"function other than SetVariable", {.function = 1}, 0x86},
        {"empty name", {.name = u""}, 0x82},
        {"name not terminated within its buffer", {.name = unterminated}, 0x82},
        {"unpaired surrogate in the name", {.name = std::u16string(1, char16_t(0xD800))}, 0x82},
        {"runtime access without boot-service access", {.attributes = 0x5}, 0x82},
        {"unknown attribute bit", {.attributes = 0x87}, 0x82},
        {"time-based authenticated write", {.attributes = 0x27}, 0x86},
        {"authenticated write", {.attributes = 0x17}, 0x86},
        {"volatile variable", {.attributes = 0x6}, 0x86},
        {"data larger than the store takes", {.data = std::vector<uint8_t>(0x101, 1)}, 0x82},
        {"existing variable with other attributes",
         {.name = u"Setup", .guid = kSetupGuid, .attributes = 3},
         0x82},
        {"deleting a variable that does not exist", {.data = {}}, 0x8E},
        {"same name under another GUID is another variable", {.name = u"Setup", .data = {}}, 0x8E},
        {"parameters not in RAM",
         {},
         0x82,
         [this] {
             uint32_t nowhere = 0x60000000;
             std::memcpy(requestMap_ + 4, &nowhere, 4);
         }},
        {"data not in RAM",
         {},
         0x82,
         [this] {
             uint32_t nowhere = 0x60000000;
             std::memcpy(parametersMap_ + 28, &nowhere, 4);
         }},
    };
    const std::vector<sim::UefiVariable> before = store().variables();
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        Answer a = set(t.request, t.tweak);
        EXPECT_NE(a.low(), 0xEF);
        EXPECT_EQ(a.error(), t.error);
        EXPECT_TRUE(a.failed());
        ASSERT_EQ(store().variables().size(), before.size());
        for (std::size_t i = 0; i < before.size(); i++)
            EXPECT_EQ(store().variables()[i].data(), before[i].data());
    }
}

// A store that sets no useful limit on the data size still takes only data that is there.
class UnlimitedVariableServiceTest : public VariableServiceTest {
  protected:
    Json profile() const override
    {
        Json p = serviceProfile();
        p["variableService"]["maxDataSize"] = "0xFFFFFFFF";
        return p;
    }
};

TEST_F(UnlimitedVariableServiceTest, ASizeBeyondTheDataBuffersMemoryIsRefusedAndStoresNothing)
{
    // The data buffer is a block of 0x2000 bytes: a size that runs past it names memory that is
    // not there, however large.
    for (uint32_t size : {0x2001u, 0x10000000u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        Answer a = set({.name = u"Huge", .size = size});
        EXPECT_NE(a.low(), 0xEF);
        EXPECT_EQ(a.error(), 0x82);
        EXPECT_TRUE(a.failed());
        EXPECT_EQ(store().find("Huge", *Guid::parse(kFtmGuid)), nullptr);
    }
    // The whole block is data that is there.
    Answer a = set({.name = u"Huge", .data = std::vector<uint8_t>(0x2000, 0x77)});
    EXPECT_EQ(a.error(), 0);
    ASSERT_NE(store().find("Huge", *Guid::parse(kFtmGuid)), nullptr);
    EXPECT_EQ(store().find("Huge", *Guid::parse(kFtmGuid))->data(), std::vector<uint8_t>(0x2000, 0x77));
}

TEST_F(VariableServiceTest, RequestBlockIsFoundThroughRegisterValueFour)
{
    // A request block the board has no RAM for is left alone: the caller still reads 0xEF.
    ZlioRegs regs{};
    regs.v[1] = request_; // where other services look; not this one
    regs.v[4] = 0x60000000;
    set({}); // a real request first, so that its buffers are filled
    std::memcpy(requestMap_, "\xEF\x03\x00\x00", 4);
    SetPortValReg(0xB2, 0xEF, 1, regs);
    EXPECT_EQ(requestMap_[0], 0xEF);
    EXPECT_FALSE(service().requests().back().handled);
    EXPECT_EQ(service().requests().back().address, 0x60000000u);

    // A board without the section leaves SMI 0xEF unanswered.
    Json profile = serviceProfile();
    profile.erase("variableService");
    sim::boot(profile);
    EXPECT_EQ(sim::board().find<VariableService>(VariableService::kComponentName), nullptr);
}

} // namespace
