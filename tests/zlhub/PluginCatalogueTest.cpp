// Finding an item of the host registry by id or name, with items of this test
// registered through the host's Register.
#include "tools/zlhub/PluginCatalogue.h"
#include "tools/common/ToolError.h"
#include "zl/zlhub.h"
#include "zlsim/hub_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zlhub;

namespace {

using testing::HasSubstr;

// Id is a template argument because a describe callback receives only the struct to fill, so each
// instantiation is a plain function that knows its own id. The low four bits pick the name: 0 and
// 1 both give "Fan mode", the pair that makes a name ambiguous, 2 gives "Fan speed" and 3 gives
// none.
template <ItemId Id> void CDECL describeItem(ItemDescriptor *out)
{
    static const char *const names[] = {"Fan mode", "Fan mode", "Fan speed"};
    *out = ItemDescriptor{};
    out->id = Id;
    out->name = (Id & 0xF) < 3 ? names[Id & 0xF] : nullptr;
}

// Stands in for both callbacks of each item registered here. It sets only the status and returns
// the caller's own struct, so nothing has to be allocated or kept alive.
ItemStatus *CDECL answer(ItemStatus *status)
{
    status->status = 1;
    return status;
}

class Catalogue : public testing::Test {
  protected:
    void SetUp() override
    {
        // The tests count on exactly the items registered below, so the registry is cleared before
        // them as well as in TearDown.
        ZlhubClear();
        Register(&describeItem<0x04060000>, answer, answer);
        Register(&describeItem<0x04060001>, answer, answer);
        Register(&describeItem<0x04060002>, answer, answer);
        Register(&describeItem<0x04060003>, answer, answer); // no name
    }
    void TearDown() override { ZlhubClear(); }
};

TEST_F(Catalogue, KeepsRegistrationOrder)
{
    PluginCatalogue catalogue = PluginCatalogue::collect();
    ASSERT_EQ(catalogue.items().size(), 4u);
    // The ids were registered in rising order without holes, so base plus index checks the order
    // and the ids at once.
    for (uint32_t index = 0; index < 4; ++index)
        EXPECT_EQ(catalogue.items()[index].id(), 0x04060000u + index);
    // A null name in the descriptor has to arrive as an empty optional, not as an empty string.
    EXPECT_FALSE(catalogue.items()[3].name().has_value());
}

TEST_F(Catalogue, FindsByHexOrDecimalIdAndByExactName)
{
    PluginCatalogue catalogue = PluginCatalogue::collect();
    EXPECT_EQ(catalogue.find("0x04060003").id(), 0x04060003u);
    // 67502082 is 0x04060002 in decimal, the same item that "Fan speed" finds.
    EXPECT_EQ(catalogue.find("67502082").id(), 0x04060002u);
    EXPECT_EQ(catalogue.find("Fan speed").id(), 0x04060002u);
}

TEST_F(Catalogue, RejectsUnknownAndAmbiguousItems)
{
    PluginCatalogue catalogue = PluginCatalogue::collect();
    // "Fan" is only the start of three names and must not match. "0x04060004" reads as an id, one
    // past the last registered, so its message has it unquoted, while text taken as a name is
    // quoted.
    const struct {
        const char *item;
        const char *message;
    } cases[] = {
        {"Fan mode", "matches 2 items: 0x04060000, 0x04060001"},
        {"fan sped", "unknown item \"fan sped\""},
        {"Fan", "unknown item \"Fan\""},
        {"0x04060004", "unknown item 0x04060004"},
        {"", "unknown item \"\""},
    };
    for (const auto &c : cases) {
        try {
            catalogue.find(c.item);
            ADD_FAILURE() << c.item << " was found";
        } catch (const ToolError &error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.item;
        }
    }
}

// Names that differ only in case, and a group header, which has no name of its own.
template <ItemId Id> void CDECL describeCased(ItemDescriptor *out)
{
    static const char *const names[] = {"Fan speed", "FAN SPEED", "Pump speed", "Pump Mode"};
    *out = ItemDescriptor{};
    out->id = Id;
    // Masks sixteen bits, not four: the header 0x040600A0 also ends in 0 and would otherwise be
    // given "Fan speed" and lose its place as the item without a name.
    out->name = (Id & 0xFFFF) < 4 ? names[Id & 0xF] : nullptr;
}

class CasedCatalogue : public testing::Test {
  protected:
    void SetUp() override
    {
        ZlhubClear();
        Register(&describeCased<0x040600A0>, answer, answer); // the fan control group's header
        Register(&describeCased<0x04060000>, answer, answer);
        Register(&describeCased<0x04060001>, answer, answer);
        Register(&describeCased<0x04060002>, answer, answer);
        Register(&describeCased<0x04060003>, answer, answer);
    }
    void TearDown() override { ZlhubClear(); }
};

TEST_F(CasedCatalogue, MatchesExactlyFirstThenIgnoringCaseWhenOneItemHasTheName)
{
    PluginCatalogue catalogue = PluginCatalogue::collect();
    // "Fan speed" and "FAN SPEED" are equal once case is ignored, yet each finds its own item
    // because the exact match is tried first. "pump SPEED" has no exact match and only one without
    // case.
    const struct {
        const char *item;
        ItemId id;
    } found[] = {
        {"Fan speed", 0x04060000},   {"FAN SPEED", 0x04060001},   {"pump SPEED", 0x04060002},
        {"pump mode", 0x04060003},   {"fan control", 0x040600A0}, // the header shows its group's name
        {"FAN CONTROL", 0x040600A0},
    };
    for (const auto &c : found)
        EXPECT_EQ(catalogue.find(c.item).id(), c.id) << c.item;

    // "fan speed" equals neither name exactly and both without case, so it is refused as ambiguous
    // instead of taking the first.
    const struct {
        const char *item;
        const char *message;
    } refused[] = {
        {"fan speed", "matches 2 items: 0x04060000, 0x04060001"},
        {"Pump sped", "(did you mean \"Pump speed\"?)"},
        {"pumpmode", "(did you mean \"Pump Mode\"?)"},
        {"Fan control header", "unknown item \"Fan control header\""},
    };
    for (const auto &c : refused) {
        try {
            catalogue.find(c.item);
            ADD_FAILURE() << c.item << " was found";
        } catch (const ToolError &error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.item;
        }
    }
    // The loop above already shows that this name is refused; here only the absence of a
    // suggestion is checked.
    try {
        catalogue.find("Fan control header");
    } catch (const ToolError &error) {
        EXPECT_THAT(error.what(), testing::Not(HasSubstr("did you mean"))) << "nothing is near it";
    }
}

} // namespace
