// The BIOS flash as a NOR part: what erasing and programming do to its cells, the read-only window
// software maps, blocks that will not program, and the image file the cells live in between boots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FlashTestSupport.h"
#include "sim/core/ProfileError.h"
#include "sim/firmware/DefaultRom.h"

namespace {

using flashtest::Bytes;
using flashtest::kBlock;
using sim::FlashChip;
using testing::HasSubstr;

// Programming a cell stores old & new, and the result is Mismatch whenever that differs from the
// data asked for. For example, 0x0F programmed with 0xF0 leaves 0x00. Only an erase sets bits
// again.
TEST(FlashChip, ProgrammingOnlyClearsBitsAndEraseSetsWholeBlocks)
{
    struct Case {
        uint8_t before; // the cell, programmed from erased
        uint8_t data;
        uint8_t after;
        FlashChip::ProgramResult result;
    } cases[] = {
        {0xFF, 0x5A, 0x5A, FlashChip::ProgramResult::Programmed},
        {0x5A, 0x5A, 0x5A, FlashChip::ProgramResult::Programmed}, // the same data again is harmless
        {0x5A, 0x00, 0x00, FlashChip::ProgramResult::Programmed},
        {0x0F, 0xF0, 0x00, FlashChip::ProgramResult::Mismatch}, // not erased: old & new
        {0x00, 0xFF, 0x00, FlashChip::ProgramResult::Mismatch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "before 0x" << int(c.before) << " data 0x" << int(c.data));
        // A new chip per case starts with the cell at 0xFF, so the first program call stores the
        // "before" value exactly.
        FlashChip chip;
        const uint32_t at = 0x6A0028;
        ASSERT_EQ(chip.program(at, Bytes{c.before}), FlashChip::ProgramResult::Programmed);
        EXPECT_EQ(chip.program(at, Bytes{c.data}), c.result);
        EXPECT_EQ(chip.contents()[at], c.after);
        EXPECT_EQ(chip.bytes()[at], c.after) << "the window shows the cell";
    }

    FlashChip chip;
    Bytes image = flashtest::patternImage(1);
    chip.load(image);
    ASSERT_TRUE(chip.erase(0x501000, 2 * kBlock));
    // These are the bytes directly before and after the erased range 0x501000-0x502FFF; they catch
    // an erase that is off by one or rounds outward.
    for (uint32_t at : {0x500FFFu, 0x503000u})
        EXPECT_EQ(chip.contents()[at], image[at]) << std::hex << at;
    EXPECT_EQ(chip.read(0x501000, 2 * kBlock), Bytes(2 * kBlock, 0xFF));
    // Erasing is by whole blocks only; the firmware refuses anything else before it reaches the part.
    EXPECT_THROW(chip.erase(0x501800, kBlock), sim::BoardError);
    // The start is aligned here but the length is half a block, so both must be checked.
    EXPECT_THROW(chip.erase(0x501000, 0x800), sim::BoardError);
    // The start is the last block, and 0xFFF000 + 0x2000 = 0x1001000 runs one block past the 16
    // MiB end.
    EXPECT_THROW(chip.erase(0xFFF000, 2 * kBlock), sim::BoardError);
}

// A mapping is plain memory to the caller, so a store into it does land there. The chip's cells
// stay as they were, and closing the mapping brings the window back in line with them.
TEST(FlashChip, StoresThroughTheWindowAreUndoneWhenTheMappingCloses)
{
    sim::boot(flashtest::defaultProfile());
    FlashChip &chip = flashtest::chip();
    Bytes image = flashtest::patternImage(2);
    chip.load(image);

    HANDLE handle = nullptr;
    auto *window = static_cast<uint8_t *>(MapPhysToLin(FlashChip::kWindowBase, FlashChip::kSize, &handle));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Bytes(window, window + FlashChip::kSize), image) << "the window shows the whole image";
    std::memset(window + 0x6A0000, 0, 0x100);
    EXPECT_EQ(window[0x6A0000], 0) << "the mapping that stored still sees its store";
    // The cells must differ from the window at this point; this check has to come before the
    // unmap, which settles the difference.
    EXPECT_EQ(chip.contents()[0x6A0000], image[0x6A0000]) << "the cells do not take a store";
    ASSERT_EQ(UnmapPhysicalMemory(handle, window), 1u);
    // The window is read anew after the unmap, so this sees what later readers get and not the
    // view that was stored to.
    EXPECT_EQ(flashtest::readWindow(0x6A0000, 0x100),
              Bytes(image.begin() + 0x6A0000, image.begin() + 0x6A0100));

    // A model's write into the region is settled the same way.
    ASSERT_TRUE(sim::board().memory().write<uint32_t>(FlashChip::kWindowBase + 0xFFFFFC, 0));
    // Offset 0xFFFFFC is the last four bytes below 4 GiB, so the comparison is with the end of the
    // image.
    EXPECT_EQ(flashtest::readWindow(0xFFFFFC, 4), Bytes(image.end() - 4, image.end()));

    // The window ends at 4 GiB and begins at 0xFF000000.
    HANDLE last = nullptr;
    // This mapping ends at 0xFFFFF000 + 0x1000 = 0x100000000, which no longer fits in 32 bits; a
    // wrapped end would make a valid request look wrong.
    void *top = MapPhysToLin(0xFFFFF000, kBlock, &last);
    EXPECT_NE(top, nullptr);
    if (top != nullptr)
        UnmapPhysicalMemory(last, top);
    HANDLE straddle = nullptr;
    // The first block lies below the window and the second inside it. A mapping that is only
    // partly covered is refused as a whole.
    EXPECT_EQ(MapPhysToLin(0xFEFFF000, 2 * kBlock, &straddle), nullptr);
}

// A stuck block has a budget of failures. Each program call that touches it uses up one, whatever
// else the call covers, and once the budget is gone the block programs normally.
TEST(FlashChip, StuckBlocksFailTheirAttemptsWhileTheOthersProgram)
{
    FlashChip chip;
    chip.setStuckBlock(0x2000, 2);
    chip.setStuckBlock(0x5000, FlashChip::kForever);
    Bytes data(3 * kBlock, 0x42);

    // One write over blocks 0x1000-0x3FFF: the stuck block keeps its erased cells, its neighbours
    // take the data.
    for (int attempt = 1; attempt <= 2; attempt++) {
        SCOPED_TRACE(attempt);
        // No erase is needed between attempts: the neighbours already hold 0x42, and 0x42 & 0x42
        // is still 0x42, so only the stuck block causes the mismatch.
        EXPECT_EQ(chip.program(0x1000, data), FlashChip::ProgramResult::Mismatch);
        EXPECT_EQ(chip.read(0x2000, kBlock), Bytes(kBlock, 0xFF));
        EXPECT_EQ(chip.read(0x1000, kBlock), Bytes(kBlock, 0x42));
        EXPECT_EQ(chip.read(0x3000, kBlock), Bytes(kBlock, 0x42));
    }
    EXPECT_EQ(chip.stuckFailuresLeft(0x2000), 0u);
    // Both failures were spent in the loop, so the third call programs the whole range, including
    // the block that had stayed at 0xFF.
    EXPECT_EQ(chip.program(0x1000, data), FlashChip::ProgramResult::Programmed);
    EXPECT_EQ(chip.read(0x1000, 3 * kBlock), data);

    for (int attempt = 0; attempt < 30; attempt++) {
        // Erasing a stuck block still succeeds; only programming fails.
        ASSERT_TRUE(chip.erase(0x5000, kBlock));
        // Zero data clears every bit, so a single cell that took it would show against 0xFF in the
        // final read.
        ASSERT_EQ(chip.program(0x5000, Bytes(kBlock, 0)), FlashChip::ProgramResult::Mismatch) << attempt;
    }
    // kForever is a marker and not a count, so 30 failures must not have lowered it.
    EXPECT_EQ(chip.stuckFailuresLeft(0x5000), FlashChip::kForever);
    EXPECT_EQ(chip.read(0x5000, kBlock), Bytes(kBlock, 0xFF));
}

// The profile a board reports carries its present state: a count goes down as attempts fail, so a
// board started from that profile would continue with the failures that remain.
TEST(FlashChip, StuckBlocksComeFromTheProfileAndTheCountLeftGoesBack)
{
    sim::Json profile = flashtest::defaultProfile();
    profile["flash"].erase("image"); // a blank chip, so that a failed attempt shows
    profile["flash"]["stuckBlocks"] = sim::Json::parse(R"([
        {"offset": "0x6A0000", "failures": 2},
        {"offset": "0x700000", "failures": "always"}])");
    sim::boot(profile);
    FlashChip &chip = flashtest::chip();
    EXPECT_EQ(chip.stuckFailuresLeft(0x6A0000), 2u);
    EXPECT_EQ(chip.stuckFailuresLeft(0x700000), FlashChip::kForever);
    // Sixteen bytes are far less than a block, but the call still counts as one attempt on it,
    // taking the count from 2 to 1.
    EXPECT_EQ(chip.program(0x6A0000, Bytes(16, 0)), FlashChip::ProgramResult::Mismatch);
    EXPECT_EQ(sim::board().profile()["flash"]["stuckBlocks"], sim::Json::parse(R"([
        {"offset": "0x6A0000", "failures": 1},
        {"offset": "0x700000", "failures": "always"}])"));

    // Each message is a fragment of the error text. Offset 0x1000000 is the first one past the 16
    // MiB chip, and the last case lists the same block twice.
    struct Case {
        const char *entries;
        const char *message;
    } cases[] = {
        {R"([{"offset": "0x6A0001", "failures": 1}])", "multiple of 0x1000"},
        {R"([{"offset": "0x1000000", "failures": 1}])", "flash.stuckBlocks[0].offset"},
        {R"([{"offset": "0x1000", "failures": "sometimes"}])", "flash.stuckBlocks[0].failures"},
        {R"([{"offset": "0x1000", "failures": -1}])", "flash.stuckBlocks[0].failures"},
        {R"([{"offset": "0x1000"}])", "flash.stuckBlocks[0]"},
        {R"([{"offset": "0x1000", "failures": 1}, {"offset": "0x1000", "failures": 2}])", "no other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries);
        // The whole list is replaced each time, so an earlier bad entry cannot cause the error a
        // later case expects.
        profile["flash"]["stuckBlocks"] = sim::Json::parse(c.entries);
        try {
            sim::Board::fromProfile(profile);
            ADD_FAILURE() << "the profile was accepted";
        } catch (const sim::ProfileError &error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
}

// After a cut the chip refuses changes but can still be read, which is how the state left behind
// is examined. Both calls would alter a patterned image if they went through.
TEST(FlashChip, APowerCutFreezesTheCells)
{
    FlashChip chip;
    Bytes image = flashtest::patternImage(3);
    chip.load(image);
    chip.powerCut();
    EXPECT_FALSE(chip.erase(0, kBlock));
    EXPECT_EQ(chip.program(0x10, Bytes(16, 0)), FlashChip::ProgramResult::Unpowered);
    // The whole chip is compared, so a change outside the two addressed ranges would be noticed
    // too.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.contents().begin()));
}

// These tests work with real files: a profile and its image in a scratch folder. googletest builds
// a new fixture object per test, so each test has its own folder member.
class FlashImage : public testing::Test {
  protected:
    // A profile file in the folder whose flash section holds `flash`.
    std::string profileFile(const sim::Json &flash, const std::string &name = "board.json")
    {
        sim::Json profile = flashtest::defaultProfile();
        // The section is replaced as a whole, so the default profile's image key is gone unless
        // the caller passes one.
        profile["flash"] = flash;
        std::filesystem::path path = folder / name;
        flashtest::writeProfile(path, profile);
        return path.string();
    }

    ScratchFolder folder{"zlsim-flash"};
};

TEST_F(FlashImage, TheImageTheProfileNamesIsFoundBesideIt)
{
    Bytes image = flashtest::patternImage(4);
    flashtest::writeFile(folder / "bios.bin", image);
    sim::bootFromFile(profileFile({{"image", "bios.bin"}}));
    EXPECT_EQ(flashtest::readWindow(0, FlashChip::kSize), image);
    // The profile gives a bare file name, and the chip reports the full path it resolved to.
    EXPECT_EQ(flashtest::chip().imageFile(), (folder / "bios.bin").string());
    // Loading an image does not count as a change; otherwise the next save would write the file
    // again.
    EXPECT_FALSE(flashtest::chip().changed());

    // The profile file is written again under the same name, this time with an empty flash
    // section, and booted afresh.
    sim::bootFromFile(profileFile(sim::Json::object()));
    EXPECT_EQ(flashtest::readWindow(0, FlashChip::kSize), Bytes(FlashChip::kSize, 0xFF))
        << "a profile that names no image describes a blank chip";
    EXPECT_EQ(flashtest::chip().imageFile(), "");
}

// The value "default" stands for a generated image and not a file. It stays in the profile while
// the cells are unchanged; the first save after a change writes a file named after the profile and
// points the profile at it.
TEST_F(FlashImage, TheDefaultImageIsTheBoardsFirmwareUntilItIsWritten)
{
    std::string profile = profileFile({{"image", "default"}});
    sim::bootFromFile(profile);
    EXPECT_EQ(flashtest::readWindow(0, FlashChip::kSize), sim::buildDefaultRomImage());
    sim::board().save();
    // No image file may appear, since the default content can be built again at the next boot.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"board.json"});
    EXPECT_EQ(sim::Json::parse(std::ifstream(profile))["flash"]["image"], "default");

    ASSERT_TRUE(flashtest::chip().erase(0x500000, kBlock));
    sim::board().save();
    EXPECT_EQ(sim::Json::parse(std::ifstream(profile))["flash"]["image"], "board.flash.bin")
        << "the written image is no longer the default one";
    Bytes expected = sim::buildDefaultRomImage();
    // Exactly one block, 0x500000-0x500FFF, differs from the generated image.
    std::fill(expected.begin() + 0x500000, expected.begin() + 0x501000, 0xFF);
    EXPECT_EQ(flashtest::readFile(folder / "board.flash.bin"), expected);
}

TEST_F(FlashImage, AnImageThatCannotBeUsedIsReported)
{
    flashtest::writeFile(folder / "short.bin", Bytes(FlashChip::kSize - 1, 0xFF));
    // 4 GiB + 16 MiB (sparse): its length wraps to 16 MiB in a 32-bit size_t.
    flashtest::writeFile(folder / "huge.bin", Bytes{});
    // Resizing sets the length without writing the data. The total, 0x100000000 + 0x1000000, is
    // the 0x101000000 quoted in the expected message.
    std::filesystem::resize_file(folder / "huge.bin", 0x100000000ull + FlashChip::kSize);
    struct Case {
        // The field is Json and not a string, so that a wrong type such as 5 can be a case
        // alongside an empty name.
        sim::Json image;
        const char *message;
    } cases[] = {
        {"missing.bin", "which is missing"},
        {"short.bin", "exactly 0x1000000 bytes"},
        {"huge.bin", "huge.bin: cannot be read: it is 0x101000000 bytes, over 16 MiB"},
        {5, "flash.image"},
        {"", "flash.image"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image.dump());
        std::string path = profileFile({{"image", c.image}});
        try {
            sim::Board::fromFile(path);
            ADD_FAILURE() << "the profile was accepted";
        } catch (const sim::ProfileError &error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
            EXPECT_THAT(error.what(), HasSubstr(path)) << "the message names the profile";
        }
    }
}

TEST_F(FlashImage, AMissingSavedImageIsNamedWhereItWasLookedFor)
{
    std::string profile = profileFile({{"image", "default"}});
    // Booting, erasing and saving is what creates board.flash.bin and changes the profile's image
    // key from "default" to that name.
    sim::bootFromFile(profile);
    ASSERT_TRUE(flashtest::chip().erase(0x500000, kBlock));
    sim::board().save();
    // The profile was copied without the image its save wrote beside it.
    std::filesystem::rename(profile, folder / "copy.json");
    const std::string copy = (folder / "copy.json").string();
    std::filesystem::create_directory(folder / "elsewhere");
    // The image still exists, but in a folder the lookup does not search, so the profile's
    // relative name leads nowhere.
    std::filesystem::rename(folder / "board.flash.bin", folder / "elsewhere" / "board.flash.bin");
    try {
        sim::Board::fromFile(copy);
        ADD_FAILURE() << "the profile was accepted";
    } catch (const sim::ProfileError &error) {
        // The full text is compared because the reader needs the resolved path and the advice on
        // what to copy.
        EXPECT_EQ(std::string(error.what()),
                  copy + ": key flash.image: got \"board.flash.bin\" but expected the flash image " +
                      (folder / "board.flash.bin").string() +
                      ", which is missing (a relative image path is found beside the profile: copy the "
                      "profile's .flash.bin image with it)");
    }
}

// Saving is checked from four sides: the timestamp when nothing changed, an old reader that stays
// intact, no leftover files, and the new content.
TEST_F(FlashImage, SavingReplacesTheImageInOneStepAndOnlyWhenTheCellsChanged)
{
    Bytes image = flashtest::patternImage(5);
    std::filesystem::path file = folder / "bios.bin";
    flashtest::writeFile(file, image);
    std::string profile = profileFile({{"image", "bios.bin"}});
    auto written = std::filesystem::last_write_time(file);

    std::unique_ptr<sim::Board> board = sim::Board::fromFile(profile);
    // This reference points into the board, so it is valid only while the unique_ptr above holds
    // it.
    auto &chip = board->component<FlashChip>(FlashChip::kComponentName);
    board->save();
    EXPECT_EQ(std::filesystem::last_write_time(file), written) << "an unchanged image is not rewritten";

    ASSERT_TRUE(chip.erase(0x500000, kBlock));
    ASSERT_EQ(chip.program(0x500000, Bytes{1, 2, 3}), FlashChip::ProgramResult::Programmed);
    // A reader that opened the old image keeps reading the old image: the file was replaced, not
    // rewritten in place under it.
    std::ifstream reader(file, std::ios::binary);
    board->save();
    reader.seekg(0x500000);
    char old[3] = {};
    reader.read(old, 3);
    EXPECT_EQ(Bytes(old, old + 3), Bytes(image.begin() + 0x500000, image.begin() + 0x500003));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"bios.bin", "board.json"})) << "nothing left beside";

    Bytes expected = image;
    std::fill(expected.begin() + 0x500000, expected.begin() + 0x501000, 0xFF);
    std::copy_n(Bytes{1, 2, 3}.begin(), 3, expected.begin() + 0x500000);
    EXPECT_EQ(flashtest::readFile(file), expected);
    // Saving clears the changed flag, so the chip counts as matching its file again.
    EXPECT_FALSE(chip.changed());
    EXPECT_EQ(sim::Json::parse(std::ifstream(profile))["flash"]["image"], "bios.bin");
}

// Saving under another name writes a full copy, profile and image, but must not mark the board's
// own image as saved. If it did, the later save() would skip bios.bin and the erase would be lost
// from it.
TEST_F(FlashImage, SavingAsAnotherProfileLeavesTheBoardsOwnImageAlone)
{
    Bytes image = flashtest::patternImage(6);
    flashtest::writeFile(folder / "bios.bin", image);
    std::string profile = profileFile({{"image", "bios.bin"}});
    std::unique_ptr<sim::Board> board = sim::Board::fromFile(profile);
    auto &chip = board->component<FlashChip>(FlashChip::kComponentName);
    ASSERT_TRUE(chip.erase(0, kBlock));
    Bytes erased = image;
    std::fill(erased.begin(), erased.begin() + kBlock, 0xFF);

    board->saveProfile((folder / "copy.json").string());
    // The board's file still holds the old content although the cells have already changed.
    EXPECT_EQ(flashtest::readFile(folder / "bios.bin"), image);
    EXPECT_EQ(flashtest::readFile(folder / "copy.flash.bin"), erased);
    EXPECT_EQ(sim::Json::parse(std::ifstream(folder / "copy.json"))["flash"]["image"], "copy.flash.bin");

    board->save();
    EXPECT_EQ(flashtest::readFile(folder / "bios.bin"), erased)
        << "the board's own save still writes its file";
}

// A profile copied with its saved image, as the two are meant to be copied, still names the
// original's image: the copy reads and writes its own, and one copied without it is refused, naming
// both, rather than sharing the original's flash. A profile whose original is not beside it (it was
// renamed) keeps the image it names; so does a board saved as another profile, with an image of its
// own.
TEST_F(FlashImage, ACopiedProfileHasAFlashOfItsOwn)
{
    const Bytes original = flashtest::patternImage(7);
    const Bytes copied = flashtest::patternImage(8);
    flashtest::writeFile(folder / "board.flash.bin", original);
    const std::string board = profileFile({{"image", "board.flash.bin"}});
    const std::string copy = profileFile({{"image", "board.flash.bin"}}, "copy.json");
    flashtest::writeFile(folder / "copy.flash.bin", copied);

    std::unique_ptr<sim::Board> copyBoard = sim::Board::fromFile(copy);
    auto &chip = copyBoard->component<FlashChip>(FlashChip::kComponentName);
    EXPECT_TRUE(std::equal(copied.begin(), copied.end(), chip.contents().begin())) << "the copy's own image";
    ASSERT_TRUE(chip.erase(0, kBlock));
    copyBoard->save();
    EXPECT_EQ(flashtest::readFile(folder / "board.flash.bin"), original) << "the original's flash changed";
    Bytes erased = copied;
    std::fill(erased.begin(), erased.begin() + kBlock, 0xFF);
    EXPECT_EQ(flashtest::readFile(folder / "copy.flash.bin"), erased);
    EXPECT_EQ(sim::Json::parse(std::ifstream(copy))["flash"]["image"], "copy.flash.bin");

    // Copied without its image.
    std::filesystem::remove(folder / "copy.flash.bin");
    const std::string lone = profileFile({{"image", "board.flash.bin"}}, "lone.json");
    try {
        sim::Board::fromFile(lone);
        ADD_FAILURE() << "the copy shares the original's image";
    } catch (const sim::ProfileError &error) {
        EXPECT_EQ(
            std::string(error.what()),
            lone + ": key flash.image: got \"board.flash.bin\" but expected the profile's own flash image " +
                (folder / "lone.flash.bin").string() +
                ", which is missing: board.flash.bin is the image of the profile board.json beside it, "
                "which two boards never share (copy it as lone.flash.bin with the profile)");
    }
    EXPECT_EQ(flashtest::readFile(folder / "board.flash.bin"), original);

    // The original itself, and a profile renamed away from its image, read the image they name.
    EXPECT_TRUE(std::equal(
        original.begin(), original.end(),
        sim::Board::fromFile(board)->component<FlashChip>(FlashChip::kComponentName).contents().begin()));
    std::filesystem::remove(lone);
    std::filesystem::rename(board, folder / "renamed.json");
    std::unique_ptr<sim::Board> renamed = sim::Board::fromFile((folder / "renamed.json").string());
    EXPECT_EQ(renamed->component<FlashChip>(FlashChip::kComponentName).imageFile(),
              (folder / "board.flash.bin").string());

    // Saved as another profile, unchanged, a board writes its image beside that one.
    renamed->saveProfile((folder / "saved.json").string());
    EXPECT_EQ(flashtest::readFile(folder / "saved.flash.bin"), original);
    EXPECT_EQ(sim::Json::parse(std::ifstream(folder / "saved.json"))["flash"]["image"], "saved.flash.bin");
}

// However the original names its image (./board.flash.bin, an absolute path, a folder beside the
// profile), a copy saved with its own image never writes the original's: the name leads to the
// image of the profile beside that image, and the copy has its own. The copy used to share the
// original's flash whenever the name was anything but a bare file name.
TEST_F(FlashImage, ACopyOfAProfileNamingItsImageByAPathHasAFlashOfItsOwn)
{
    const Bytes original = flashtest::patternImage(7);
    const Bytes copied = flashtest::patternImage(8);
    std::filesystem::create_directories(folder / "images");
    for (const std::string &named :
         {std::string("./board.flash.bin"), (folder / "board.flash.bin").string(),
          (folder / "images" / "board.flash.bin").string(), std::string("images/board.flash.bin")}) {
        SCOPED_TRACE(named);
        const std::filesystem::path image =
            std::filesystem::path(named).is_absolute() ? std::filesystem::path(named) : folder / named;
        flashtest::writeFile(image, original);
        // The original beside its image, and the copy beside the original's profile.
        profileFile({{"image", named}},
                    std::filesystem::relative(image.parent_path() / "board.json", folder.path()).string());
        const std::string copy = profileFile({{"image", named}}, "copy.json");
        flashtest::writeFile(folder / "copy.flash.bin", copied);

        std::unique_ptr<sim::Board> copyBoard = sim::Board::fromFile(copy);
        auto &chip = copyBoard->component<FlashChip>(FlashChip::kComponentName);
        EXPECT_TRUE(std::equal(copied.begin(), copied.end(), chip.contents().begin()))
            << "the copy's own image";
        ASSERT_TRUE(chip.erase(0, kBlock));
        copyBoard->save();
        EXPECT_EQ(flashtest::readFile(image), original) << "the original's flash changed";
        EXPECT_EQ(flashtest::readFile(folder / "copy.flash.bin")[0], 0xFF)
            << "the copy's update went elsewhere";
        std::filesystem::remove(image.parent_path() / "board.json");
        std::filesystem::remove(image);
    }
}

TEST_F(FlashImage, ABlankChipGetsAnImageFileBesideTheProfileOnceWritten)
{
    // The flash section has a key but no image, so the chip starts blank and has no file of its
    // own.
    std::string profile = profileFile({{"stuckBlocks", sim::Json::array()}});
    sim::bootFromFile(profile);
    sim::board().save();
    EXPECT_EQ(folder.names(), std::vector<std::string>{"board.json"})
        << "a blank, unwritten chip needs no file";
    EXPECT_FALSE(sim::Json::parse(std::ifstream(profile))["flash"].contains("image"));

    ASSERT_EQ(flashtest::chip().program(0xF00000, Bytes{0x12, 0x34}), FlashChip::ProgramResult::Programmed);
    sim::board().save();
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"board.flash.bin", "board.json"}));
    EXPECT_EQ(sim::Json::parse(std::ifstream(profile))["flash"]["image"], "board.flash.bin");

    sim::bootFromFile(profile);
    // The read starts one byte before the programmed pair, so the neighbours on both sides are
    // shown to be still erased.
    EXPECT_EQ(flashtest::readWindow(0xEFFFFF, 4), (Bytes{0xFF, 0x12, 0x34, 0xFF}));
}

} // namespace
