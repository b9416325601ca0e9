// The guards of zlflash update that protect what is installed: a downgrade or a reinstall is
// refused before any call unless asked for, an interrupted update is completed whatever the
// versions, and a run that resets the BIOS settings says so first.
#include "FileState.h"
#include "ToolProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/firmware/DefaultRom.h"

namespace update_guards {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;

// A capsule of the board's firmware with the version block's BIOS version and date replaced,
// signed with the test key.
class VersionCapsules {
  public:
    static const VersionCapsules &get()
    {
        static VersionCapsules capsules;
        return capsules;
    }
    fs::path make(const std::string &version, const std::string &date) const
    {
        const fs::path capsule =
            folder_ / (version + "-" + date.substr(6) + date.substr(0, 2) + date.substr(3, 2) + ".cap");
        if (fs::exists(capsule))
            return capsule;
        std::string rom = readFile(baseRom_);
        const std::size_t block = rom.find("$BOOTEFI$", sim::kVersionFileOffset);
        if (block == std::string::npos)
            throw std::runtime_error("the board's image has no version block");
        rom.replace(block + sim::kVersionBiosVersion, sim::kVersionBiosVersionSize,
                    version + std::string(sim::kVersionBiosVersionSize - version.size(), '\0'));
        rom.replace(block + sim::kVersionReleaseDate, sim::kVersionReleaseDateSize, date + '\0');
        const fs::path romFile = folder_ / "edited.rom";
        writeFile(romFile, rom);
        zlcapsule({"build", romFile.string(), capsule.string(), "--key", ZL_TEST_KEY});
        return capsule;
    }

  private:
    VersionCapsules()
    {
        baseRom_ = folder_ / "capsule.rom";
        zlcapsule({"rom", baseRom_.string(), "--variant", "capsule"});
    }
    void zlcapsule(const std::vector<std::string> &arguments) const
    {
        ToolRun run = runTool(ZLCAPSULE_PROGRAM, arguments, folder_);
        if (run.exitCode != 0)
            throw std::runtime_error("zlcapsule failed: " + run.err);
    }
    ScratchFolder scratch_{"zlflash_version_capsules"};
    const fs::path folder_ = scratch_.path();
    fs::path baseRom_;
};

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

class UpdateGuards : public testing::Test {
  protected:
    void SetUp() override { reset(); }
    // The board copy as the default profile again, its saved flash image gone.
    void reset()
    {
        fs::remove(folder_ / "board.flash.bin");
        writeFile(board_, readFile(ZL_DEFAULT_PROFILE));
    }
    ToolRun run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--board", board_.string()});
        return runTool(ZLFLASH_PROGRAM, arguments, folder_);
    }
    json installed()
    {
        ToolRun r = run({"--json", "info"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return json::parse(r.out)["installedFirmware"];
    }

    ScratchFolder scratch_{std::string("zlflash_update_guards.") +
                           testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path folder_ = scratch_.path();
    const fs::path board_ = folder_ / "board.json";
};

// The installed firmware is BIOS 1.20 of 01/16/2023. Versions compare part by part as numbers,
// then by the date as year, month and day; the same version and date is a reinstall.
TEST_F(UpdateGuards, ADowngradeOrAReinstallIsRefusedBeforeAnyCallUnlessAllowed)
{
    const sim::RomOptions board = sim::romOptions(sim::RomVariant::Installed);
    ASSERT_EQ(board.biosVersion, "1.20");
    ASSERT_EQ(board.releaseDate, "01/16/2023");
    enum Kind { Newer, Older, Same };
    const struct {
        const char *version;
        const char *date;
        Kind kind;
    } cases[] = {
        {"1.9", "01/16/2023", Older},    // 9 < 20, though "1.9" sorts after "1.20" as text
        {"1.100", "01/16/2023", Newer},  // 100 > 20, though "1.100" sorts before "1.20" as text
        {"1.20", "12/31/2022", Older},   // an earlier year, though "12/31" sorts after "01/16" as text
        {"1.20", "01/17/2023", Newer},   // a rebuild of the same version a day later
        {"1.20", "01/16/2023", Same},    // the installed firmware again
        {"1.20.1", "01/16/2023", Newer}, // one more part
        {"1", "01/16/2023", Older},      // one part fewer
    };
    const std::string installedName = "the installed BIOS 1.20 (01/16/2023)";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.date);
        reset();
        const std::string capsule = VersionCapsules::get().make(c.version, c.date).string();
        const std::string capsuleName = std::string("BIOS ") + c.version + " (" + c.date + ")";
        const std::map<std::string, FileState> before = folderState(folder_, "board");
        if (c.kind != Newer) {
            // Refused as a mistake on the command line: exit 1, nothing called or printed, the
            // board as it was; the flag for the other case does not let it through.
            const char *wrongFlag = c.kind == Older ? "--allow-reinstall" : "--allow-older";
            for (std::vector<std::string> extra : {std::vector<std::string>{}, {wrongFlag}}) {
                std::vector<std::string> arguments{"--json", "update"};
                arguments.insert(arguments.end(), extra.begin(), extra.end());
                arguments.push_back(capsule);
                ToolRun r = run(arguments);
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err,
                          "zlflash: " + capsule + " holds " + capsuleName + ", " +
                              (c.kind == Older
                                   ? "older than " + installedName + ": a downgrade needs --allow-older"
                                   : installedName + ": a reinstall needs --allow-reinstall") +
                              "\n");
                EXPECT_EQ(folderState(folder_, "board"), before);
            }
        }
        std::vector<std::string> arguments{"--json", "update"};
        if (c.kind == Older)
            arguments.push_back("--allow-older");
        if (c.kind == Same)
            arguments.push_back("--allow-reinstall");
        arguments.push_back(capsule);
        ToolRun r = run(arguments);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(json::parse(r.out)["message"], "BIOS update successfully completed. ");
        EXPECT_EQ(installed()["version"], c.version);
        EXPECT_EQ(installed()["date"], c.date);
    }
}

// A power cut while the update rewrites the chunk of FV_BB that holds the version block leaves the
// board without one, and with the interrupted-update marker: the same capsule, run again without a
// flag, completes the update. A cut after the version block was written leaves the capsule's
// version installed: running it again is no reinstall either, since the marker says the update did
// not complete.
TEST_F(UpdateGuards, AnInterruptedUpdateIsCompletedWithoutAFlag)
{
    const std::string newer = VersionCapsules::get().make("1.30", "03/20/2023").string();
    // Where the version block's chunk is erased in the run: the flash requests before it.
    ToolRun dry = run({"--json", "--verbose", "update", newer});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    uint64_t requests = 0, versionChunkErase = 0, afterBootBlock = 0;
    const json report = json::parse(dry.out);
    for (const json &step : report["requests"]) {
        if (step["kind"] == "skipped")
            continue;
        if (step["kind"] != "block") {
            requests++;
            continue;
        }
        const bool erased = step["operations"].size() > 0 && step["operations"][0] == "erase";
        if (erased && step["offset"] == 0xFC0000u && versionChunkErase == 0)
            versionChunkErase = requests + 1;
        // FV_BB is the first region written after FV_US_MAIN: the next erase elsewhere is after it.
        if (erased && versionChunkErase != 0 && step["offset"] < 0xF00000u && afterBootBlock == 0)
            afterBootBlock = requests + 1;
        requests += (erased ? 1 : 0) + uint64_t(step["attempts"]);
    }
    ASSERT_GT(versionChunkErase, 0u);
    ASSERT_GT(afterBootBlock, versionChunkErase);

    const struct {
        const char *what;
        uint64_t cutAfter;
        bool versionBlockLeft;
    } cases[] = {{"version block erased", versionChunkErase, false},
                 {"version block written", afterBootBlock, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        json profile = json::parse(readFile(board_));
        profile["flash"]["powerCutAfterRequests"] = c.cutAfter;
        writeFile(board_, profile.dump(2));
        ToolRun cut = run({"--json", "update", newer});
        ASSERT_EQ(cut.exitCode, 2) << cut.err;
        if (c.versionBlockLeft)
            EXPECT_EQ(installed()["version"], "1.30");
        else
            EXPECT_EQ(installed(), nullptr);

        ToolRun again = run({"--json", "update", newer});
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(json::parse(again.out)["message"], "BIOS update successfully completed. ");
        EXPECT_THAT(again.err, StartsWith("zlflash: the board's last update did not complete (CMOS 0x6E = "
                                          "0x5A): its version is not compared"));
        EXPECT_EQ(installed()["version"], "1.30");
        // Completed: the marker is gone, and the same capsule is a reinstall again.
        ToolRun third = run({"update", newer});
        EXPECT_EQ(third.exitCode, 1);
        EXPECT_THAT(third.err, HasSubstr("a reinstall needs --allow-reinstall"));
    }
}

// A run that erases the NVRAM says before its update call that the BIOS settings go back to the
// capsule's, and what keeps them; a partial update without clear-nvram, a capsule caller's update
// and a validation run erase no NVRAM and say nothing of it.
TEST_F(UpdateGuards, ARunThatResetsTheSettingsSaysSoFirst)
{
    const std::string same = VersionCapsules::get().make("1.20", "01/16/2023").string();
    const std::string fullWarning =
        "zlflash: a full update erases the NVRAM (NVRAM and NVRAM_BACKUP) and writes the capsule's: the BIOS "
        "settings go back to the capsule's defaults. A partial update (--flags partial) keeps them, but "
        "writes "
        "only the SICF block, not the new boot block, FSP, data and main volumes";
    const std::string clearWarning =
        "zlflash: this partial update with clear-nvram clears the NVRAM and writes "
        "the capsule's NVRAM and NVRAM_BACKUP: the BIOS settings go back to the "
        "capsule's defaults";
    const struct {
        const char *caller;
        const char *flags;
        std::string warning; // empty: none
    } cases[] = {
        {"0x2E00", "0", fullWarning},
        {"0x2E00", "fv-backup", fullWarning},
        {"0x2E00", "partial,clear-nvram", clearWarning},
        {"0x2E00", "partial", ""},
        {"0x2E00", "partial,replace-fv-us-main", ""},
        {"0x2E7F", "0", ""}, // stages the capsule: nothing written now
        {"0x1101", "direct-flash", fullWarning},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.caller) + " " + c.flags);
        reset();
        ToolRun r = run({"--caller", c.caller, "--flags", c.flags, "update", "--allow-reinstall", same});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> err = lines(r.err);
        if (c.warning.empty()) {
            for (const std::string &line : err)
                EXPECT_THAT(line, testing::Not(HasSubstr("NVRAM")));
        } else {
            // Before the update call's first progress line.
            ASSERT_FALSE(err.empty());
            EXPECT_EQ(err.front(), c.warning);
        }
    }
}

// A capsule the board's key refuses is named for why before any call, by check and update alike:
// a signature of another key, an image changed after it was signed, an empty signature. The key
// is the profile's: with the other key there, the other key's capsule passes and the test key's
// does not. A header the library refuses itself still reaches its check call, which says why.
TEST_F(UpdateGuards, AnUntrustedKeyAndACorruptedCapsuleAreToldApartBeforeAnyCall)
{
    const std::string capsule = readFile(VersionCapsules::get().make("1.30", "03/20/2023"));
    ASSERT_EQ(runTool(ZLCAPSULE_PROGRAM,
                      {"keygen", (folder_ / "other.key").string(), (folder_ / "other.pub").string()}, folder_)
                  .exitCode,
              0);
    writeFile(folder_ / "newer.rom", capsule.substr(0x1000));
    ASSERT_EQ(runTool(ZLCAPSULE_PROGRAM,
                      {"build", (folder_ / "newer.rom").string(), (folder_ / "other.cap").string(), "--key",
                       (folder_ / "other.key").string()},
                      folder_)
                  .exitCode,
              0);
    std::string tampered = capsule;
    tampered[0x1000 + 0x6E0005] ^= 1;
    writeFile(folder_ / "tampered.cap", tampered);
    std::string unsigned_ = capsule;
    std::fill_n(unsigned_.begin() + 0x40, 384, '\0');
    writeFile(folder_ / "unsigned.cap", unsigned_);

    const struct {
        const char *file;
        const char *verdict;
        const char *reason;
    } cases[] = {
        {"other.cap", "wrongKey", "wrong key: the signature was not made with this key"},
        {"tampered.cap", "corruptedImage",
         "corrupted image: signed with this key, but the capsule's bytes changed"},
        {"unsigned.cap", "badSignature", "bad signature: the signature is empty"},
    };
    const std::map<std::string, FileState> before = folderState(folder_, "board");
    for (const auto &c : cases) {
        for (const char *command : {"check", "update"}) {
            SCOPED_TRACE(std::string(c.file) + " " + command);
            const std::string file = (folder_ / c.file).string();
            ToolRun r = run({"--json", command, file});
            EXPECT_EQ(r.exitCode, 2);
            json report = json::parse(r.out);
            EXPECT_EQ(report["calls"], json::array());
            EXPECT_EQ(report["signature"], c.verdict);
            EXPECT_THAT(report["signatureReason"].get<std::string>(), StartsWith(c.reason));
            EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
            EXPECT_THAT(r.err, StartsWith("zlflash: " + file +
                                          ": the board's capsule key (secureFlash.publicKey) refuses it, so "
                                          "nothing was called: " +
                                          c.reason));
        }
    }
    EXPECT_EQ(folderState(folder_, "board"), before);

    // Another GUID: the library's own refusal, with its result.
    std::string otherGuid = capsule;
    otherGuid[0] ^= 1;
    writeFile(folder_ / "guid.cap", otherGuid);
    ToolRun guid = run({"--json", "check", (folder_ / "guid.cap").string()});
    EXPECT_EQ(guid.exitCode, 2);
    EXPECT_EQ(json::parse(guid.out)["result"], 0x80001000u);

    // The board's own key decides.
    json profile = json::parse(readFile(board_));
    profile["secureFlash"]["publicKey"] = json::parse(readFile(folder_ / "other.pub"));
    writeFile(board_, profile.dump(2));
    ToolRun other = run({"--json", "check", (folder_ / "other.cap").string()});
    EXPECT_EQ(other.exitCode, 0) << other.err;
    ToolRun test = run({"--json", "check", VersionCapsules::get().make("1.30", "03/20/2023").string()});
    EXPECT_EQ(test.exitCode, 2);
    EXPECT_EQ(json::parse(test.out)["signature"], "wrongKey");
}

} // namespace

} // namespace update_guards
