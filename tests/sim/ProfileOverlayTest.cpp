// Board profiles written as overlays of a base profile (ProfileOverlay.h): the shipped variants of
// the default board, what an overlay makes of its base, the refused ones, and a board saved back to
// the overlay it was built from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "SimTestSupport.h"
#include "sim/core/Board.h"
#include "sim/core/BoardBuilder.h"
#include "sim/core/DefaultProfile.h"
#include "sim/core/ProfileError.h"
#include "sim/core/ProfileOverlay.h"
#include "sim/devices/SuperIo.h"
#include "sim/firmware/Guid.h"
#include "sim/firmware/VariableStore.h"

namespace {

namespace fs = std::filesystem;
using sim::Json;

// The tests look variables up under this GUID, and the overlays repeat it in their "name:GUID"
// keys.
const char *const kSetupGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";

Json defaultJson()
{
    return sim::BoardBuilder::parse(std::string(sim::defaultProfileText()), "default");
}

std::string readText(const fs::path &path)
{
    // Binary mode keeps CRLF line ends as they are, which the byte-for-byte comparison of a saved
    // file needs. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The same JSON whatever the order of object members.
bool sameJson(const Json &a, const Json &b)
{
    // Going through text into nlohmann::json loses the member order, because that type keeps
    // object members sorted by name. Array order still counts.
    return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

// A folder of profile files that removes itself.
class Folder {
  public:
    // The process id keeps test processes running side by side apart, and the counter does so for
    // several folders within one process. A folder left behind under the same name is removed
    // first, so the new one starts empty.
    Folder()
    {
        static int serial;
        path_ = fs::temp_directory_path() /
                ("zlsim-overlay-" + std::to_string(ZL_TEST_PID) + "-" + std::to_string(serial++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder()
    {
        // The overload with an error code reports a failed removal instead of throwing, since an
        // exception leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would name the same folder, and the first of the two to be destroyed would delete it
    // under the other.
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    // The name may contain folders, as in "boards/mid.json"; they are created as needed. An
    // existing file is overwritten, which lets a test reuse one name for many cases.
    std::string write(const std::string &name, const std::string &text) const
    {
        fs::path file = path_ / name;
        fs::create_directories(file.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path is returned.
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }
    const fs::path &path() const { return path_; }

  private:
    fs::path path_;
};

// Gives the refusal's message, or "accepted" if the profile loads, so that a missing refusal fails
// the caller's text comparison with a readable result. Exceptions of other types pass through and
// fail the test.
std::string loadError(const std::string &path)
{
    try {
        sim::Board::fromFile(path);
    } catch (const sim::ProfileError &e) {
        return e.what();
    }
    return "accepted";
}

// Returns null if the store has no such variable. The pointer leads into the board's own store, so
// it must not be used after the board is gone. The GUID text has to be valid, as the parse result
// is dereferenced unchecked.
const sim::UefiVariable *variable(sim::Board &board, const char *name, const char *guid = kSetupGuid)
{
    return board.component<sim::VariableStore>(sim::VariableStore::kComponentName)
        .find(name, *sim::Guid::parse(guid));
}

// Each shipped variant is an overlay of the embedded default holding just what makes it that board:
// it boots, the board it describes differs from the default at exactly the keys listed (a value
// given is the one it must have, nullptr a key it must lack) and its file holds nothing more.
TEST(ShippedOverlays, DifferFromTheDefaultExactlyWhereTheirBoardDoes)
{
    struct Change {
        const char *pointer;
        const char *value; // JSON text; "" for any value, nullptr for a removed key
    };
    // Pointers are paths in the complete profile, not in the overlay file. Power values can be
    // checked by hand: the limits of locked-6p4e.json hold 0x208 = 520 and 0x4D0 = 1232 in their
    // low fields, and in steps of 1/8 W these are 65 W and 154 W.
    struct Case {
        const char *file;
        std::vector<Change> changes;
    } cases[] = {
        {"locked.json",
         {{"/board/processor", ""},
          {"/msrs/0xCE", R"("0x0000080040002000")"}, // no programmable ratio limits, no OC bins
          {"/msrs/0x194", R"("0x0000000000000000")"},
          {"/ocMailbox/locked", "true"}}},
        {"no-ecores.json",
         {{"/board/processor", ""},
          {"/msrs/0x650", R"("0x0000000000000000")"},
          {"/ocMailbox/domains/5", nullptr}, // no efficient-core cache domain
          {"/uefiVariables/{AP}/data/0", R"("08 00 3C 3C 3A 3A 39 39 39 39 00 00 7D 00 FD 00")"},
          {"/uefiVariables/{AP}/data/1", R"("01 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00")"}}},
        {"turbo-off.json",
         {{"/board/processor", ""},
          {"/msrs/0x1A0", R"("0x0000004000850089")"}, // turbo disabled (bit 38)
          {"/cpuid/0x6/0", R"("0x00DFCFF5")"}}},
        {"locked-6p4e.json",
         {{"/board/processor", ""},
          {"/msrs/0xCE", R"("0x0000080040002000")"},
          {"/msrs/0x194", R"("0x0000000000000000")"},
          {"/packagePower/limits", R"("0x004284D000DD8208")"}, // 65 W and 154 W at 1/8 W, enabled
          {"/packagePower/thermalSpecPower", "520"},
          {"/ocMailbox/locked", "true"},
          {"/uefiVariables/{AP}/data/0", R"("06 01 3A 3A 39 39 38 38 00 00 00 16 41 00 9A 00")"},
          {"/uefiVariables/{AP}/data/1", R"("01 06 04 00 00 00 00 00 00 00 00 00 00 00 00 00")"}}},
        {"gen3.json",
         {{"/board/processor", ""},
          {"/uefiVariables/{AP}/data/1", R"("03 08 10 00 00 00 00 00 00 00 00 00 00 00 00 00")"}}},
        {"no-igd.json",
         {{"/pci/hostBridge/reg50", R"("0x2")"},
          {"/pci/hostBridge/reg54", R"("0x0")"},
          {"/pci/igd/present", "false"},
          {"/pci/igd/deviceId", nullptr}}},
    };
    const Json base = defaultJson();
    // A JSON diff names list elements by position, so the variable's index in the default profile
    // has to be found before the {AP} paths can be compared. Looking it up keeps the table valid
    // when the default's variable list changes.
    std::string ap;
    for (std::size_t i = 0; i < base["uefiVariables"].size(); i++) {
        if (base["uefiVariables"][i]["name"] == "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME")
            ap = std::to_string(i);
    }
    // With no index the placeholder would be replaced by nothing and the paths below would be
    // malformed.
    ASSERT_FALSE(ap.empty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(ZL_SIM_PROFILE_DIR) + "/" + c.file;
        const Json written = sim::BoardBuilder::parse(readText(path), path);
        EXPECT_EQ(written.value("base", ""), "default");
        std::unique_ptr<sim::Board> board;
        ASSERT_NO_THROW(board = sim::Board::fromFile(path));
        ASSERT_TRUE(board->fromOverlay());
        const Json profile = board->profile();

        std::map<std::string, const char *> expected;
        for (const Change &change : c.changes) {
            std::string pointer = change.pointer;
            // With index 3, for example, "/uefiVariables/{AP}/data/1" becomes
            // "/uefiVariables/3/data/1", the second row of that variable's data.
            if (auto at = pointer.find("{AP}"); at != std::string::npos)
                pointer.replace(at, 4, ap);
            expected[pointer] = change.value;
        }
        std::set<std::string> changed;
        // The diff is a list of JSON Patch operations. Only their paths are collected here; the
        // values are compared further down.
        for (const Json &op : Json::diff(base, profile))
            changed.insert(op["path"].get<std::string>());
        std::set<std::string> listed;
        for (const auto &[pointer, value] : expected)
            listed.insert(pointer);
        // Equality works both ways: a change that is not listed fails, and so does a listed one
        // that the overlay does not make.
        EXPECT_EQ(changed, listed);
        for (const auto &[pointer, value] : expected) {
            const Json::json_pointer at(pointer);
            // Has to come first, because the next branch dereferences value.
            if (value == nullptr) {
                EXPECT_FALSE(profile.contains(at)) << pointer;
            } else if (*value != '\0' && profile.contains(at)) {
                EXPECT_EQ(profile[at], Json::parse(value)) << pointer;
            }
        }
        // Nothing in the file repeats the default: it is the overlay a save would write.
        EXPECT_EQ(written, sim::savedOverlay(base, profile, written));
    }
}

// An overlay changes a member of its base, adds one, removes one with null, replaces an array
// whole and patches the variable list by variable.
TEST(ProfileOverlay, MergesIntoItsBase)
{
    // The overlay below holds one example of each kind of change, and the checks then go through
    // the built board as well as its profile.
    Folder folder;
    const std::string path = folder.write("board.json", R"({
        "base": "default",
        "msrs": { "0x1A0": "0x0000000000850088", "0x1B0": "0x5" },
        "superIo": null,
        "memory": { "ram": [ { "name": "low", "base": "0x0", "length": "0x100000" },
                             { "name": "reserved", "base": "0x7FD00000", "length": "0x200000" } ] },
        "uefiVariables": {
            "Setup:EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9": { "data": "01 02 03" },
            "Added:EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9": { "attributes": "0x7", "data": "AA" },
            "ZelkVexfanSetupData:ec87d643-eba4-4bb5-a1e5-3f3e36b20da9": null
        }
    })");
    auto board = sim::Board::fromFile(path);
    EXPECT_EQ(*board->msrs().read(0x1A0), 0x850088u);
    EXPECT_EQ(*board->msrs().read(0x1B0), 5u);
    // 0x1AD is not in the overlay's msrs section, so it must still have the default's value:
    // objects are merged member by member.
    EXPECT_EQ(*board->msrs().read(0x1AD), *sim::Board::fromDefault()->msrs().read(0x1AD)) << "kept";
    // A null section is gone from the profile, and the board then has no component for it either.
    EXPECT_EQ(board->find<sim::SuperIo>(sim::SuperIo::kComponentName), nullptr);
    EXPECT_FALSE(board->profile().contains("superIo"));
    // Index 1 is the overlay's own second entry, since arrays are not merged element by element.
    EXPECT_EQ(board->profile()["memory"]["ram"][1]["name"], "reserved");
    EXPECT_TRUE(board->profile()["memory"].contains("allocationWindow")) << "siblings of the array stay";

    const Json defaults = defaultJson();
    const Json profile = board->profile();
    const Json &variables = profile["uefiVariables"];
    // One variable is added and one removed, so the count stays that of the default.
    ASSERT_EQ(variables.size(), defaults["uefiVariables"].size());
    ASSERT_NE(variable(*board, "Setup"), nullptr);
    EXPECT_EQ(variable(*board, "Setup")->data(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(variable(*board, "Setup")->attributes(), 7u) << "the base's attributes stay";
    // The overlay spells this key's GUID in lower case, so the match must not depend on letter
    // case.
    EXPECT_EQ(variable(*board, "ZelkVexfanSetupData"), nullptr);
    ASSERT_NE(variable(*board, "Added"), nullptr);
    EXPECT_EQ(variables.back()["name"], "Added") << "a new variable goes at the end";
    EXPECT_EQ(variables[0]["name"], defaults["uefiVariables"][0]["name"]) << "the others keep their order";
}

// A base that is a file, found from the overlay's folder, and itself an overlay: each level wins
// over the one below it.
TEST(ProfileOverlay, BaseMayBeAnOverlayFile)
{
    Folder folder;
    folder.write("boards/mid.json", R"({"base": "default",
        "msrs": {"0x1A0": "0x1", "0x1B0": "0x2"}, "board": {"name": "mid board"}})");
    // "../boards/mid.json" is resolved from the folder of this file, top, and not from the working
    // directory.
    const std::string top = folder.write("top/board.json", R"({"base": "../boards/mid.json",
        "msrs": {"0x1B0": "0x3"}})");
    auto board = sim::Board::fromFile(top);
    // Set only by the middle level, over the default's value.
    EXPECT_EQ(*board->msrs().read(0x1A0), 1u);
    // Set by both files; the top one wins with 3 over 2.
    EXPECT_EQ(*board->msrs().read(0x1B0), 3u);
    EXPECT_EQ(board->name(), "mid board");

    // Saved into another folder, the overlay names its base from there.
    ASSERT_TRUE(board->driver().writeMsr(0x1B0, 4));
    const std::string moved = (folder.path() / "elsewhere" / "deep" / "copy.json").string();
    fs::create_directories(fs::path(moved).parent_path());
    board->saveProfile(moved);
    const Json saved = sim::BoardBuilder::parse(readText(moved), moved);
    // Two levels up from elsewhere/deep, then down into boards: the path is worked out again for
    // the new location and not copied from the loaded file.
    EXPECT_EQ(saved["base"], "../../boards/mid.json");
    // Only what differs from mid.json is written. 0x1A0 already comes from there, so it does not
    // appear.
    EXPECT_EQ(saved["msrs"], Json({{"0x1B0", "0x0000000000000004"}}));
    EXPECT_EQ(*sim::Board::fromFile(moved)->msrs().read(0x1B0), 4u);
}

TEST(ProfileOverlay, RefusedOverlaysNameTheFileAndTheKey)
{
    Folder folder;
    folder.write("a.json", R"({"base": "b.json"})");
    folder.write("b.json", R"({"base": "a.json"})");
    // Builds a chain one step too long: with a limit of 8, the files deep0 to deep9 each name the
    // next and deep9 names the default.
    for (int i = 0; i <= sim::kMaxBaseDepth + 1; i++)
        folder.write("deep" + std::to_string(i) + ".json",
                     i == sim::kMaxBaseDepth + 1
                         ? R"({"base": "default"})"
                         : R"({"base": "deep)" + std::to_string(i + 1) + R"(.json"})");
    // The longest chain that is allowed, as the counterpart: ok0 to ok8, where ok0 has the eight
    // files ok1 to ok8 beneath it. The "bad value" case starts at ok7 to show that an error is
    // blamed on the top file and not on a base.
    for (int i = 0; i <= sim::kMaxBaseDepth; i++)
        folder.write("ok" + std::to_string(i) + ".json",
                     i == sim::kMaxBaseDepth ? R"({"base": "default"})"
                                             : R"({"base": "ok)" + std::to_string(i + 1) + R"(.json"})");
    folder.write("broken.json", R"({"base": "default", )");
    // A repeated key is refused instead of letting the last one win.
    folder.write("twice.json", R"({"base": "default", "clock": {}, "clock": {}})");
    const std::string dir = folder.path().string() + "/";
    // Each message is a fragment that must occur in the error. Where it begins with a path, it
    // also pins which file gets the blame: in the cycle it is b.json, because its base a.json is
    // already in the chain.
    struct Case {
        const char *name;
        std::string text; // written as top.json
        std::string message;
    } cases[] = {
        {"missing base", R"({"base": "missing.json"})",
         dir + "top.json: key base: " + dir + "missing.json: cannot be read"},
        {"base not a string", R"({"base": 1})",
         dir + R"(top.json: key base: got 1 but expected "default" or the path of a profile file)"},
        {"own base", R"({"base": "./top.json"})",
         dir + R"(top.json: key base: got "./top.json" but expected a profile that is not its own base)"},
        {"cycle", R"({"base": "a.json"})",
         dir + R"(b.json: key base: got "a.json" but expected a profile that)"},
        {"too deep", R"({"base": "deep0.json"})",
         "but expected a base at most 8 profiles below the one loaded"},
        {"base not JSON", R"({"base": "broken.json"})", dir + "broken.json: not valid JSON"},
        {"base with a key twice", R"({"base": "twice.json"})",
         dir + "twice.json: key clock: got a second member of that name in one object"},
        {"unknown key", R"({"base": "default", "secureflash": {}})",
         dir + "top.json: key secureflash is not a key of a board profile (did you mean secureFlash?)"},
        {"unknown key of a section", R"({"base": "default", "ocMailbox": {"lockd": true}})",
         dir + "top.json: key ocMailbox.lockd: got an unknown key but expected one of busyPolls, locked,"},
        {"unknown key in a variable", R"({"base": "default", "uefiVariables":
            {"Setup:EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9": {"dta": "00"}}})",
         dir + "top.json: key uefiVariables.Setup:EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9.dta is not a key"},
        {"variable not named by its key", R"({"base": "default", "uefiVariables": {"Setup": {}}})",
         dir + R"(top.json: key uefiVariables.Setup: got a member named "Setup" but expected members named)"},
        {"nested past any board's keys",
         R"({"base": "default", "clock": )" + std::string(100, '[') + std::string(100, ']') + "}",
         dir + "top.json: key clock: got a value nested more than 64 levels deep"},
        {"bad value", R"({"base": "ok7.json", "msrs": {"0x1A0": "0x1G"}})",
         dir + R"(top.json: key msrs.0x1A0: got "0x1G" but expected a number)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same top.json, which is also why "./top.json" in the "own
        // base" case refers to itself.
        const std::string message = loadError(folder.write("top.json", c.text));
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    EXPECT_NO_THROW(sim::Board::fromFile(dir + "ok0.json"))
        << "a chain of " << sim::kMaxBaseDepth << " bases";

    // A profile that is no file has no folder to find a base file in.
    try {
        // The second argument only names the source in messages; it is no path, so a relative base
        // cannot be resolved.
        sim::Board::fromProfile(Json{{"base", "a.json"}}, "fuzz input");
        ADD_FAILURE() << "accepted";
    } catch (const sim::ProfileError &e) {
        EXPECT_EQ(std::string(e.what()), R"(fuzz input: key base: got "a.json" but expected "default": a )"
                                         "profile read from no file has no folder for a base file");
    }
    // The embedded default needs no folder and works here too. An overlay that holds nothing but
    // its base gives exactly the default profile, without a base key.
    EXPECT_EQ(sim::Board::fromProfile(Json{{"base", "default"}})->profile(), defaultJson());
}

// A board booted from an overlay and changed saves an overlay again, in the file's own form, holding
// what differs from its base, and boots from it to the same state.
TEST(ProfileOverlay, SavedBoardStaysAnOverlayOfItsBase)
{
    Folder folder;
    // locked.json's overlay with its sections in another order, a tab indent and CRLF line ends.
    const std::string text =
        "{\r\n\t\"ocMailbox\": {\r\n\t\t\"locked\": true\r\n\t},\r\n\t\"base\": \"default\",\r\n"
        "\t\"msrs\": {\r\n\t\t\"0x194\": \"0x0000000000000000\",\r\n\t\t\"0xCE\": \"0x0000080040002000\"\r\n"
        "\t}\r\n}\r\n";
    const std::string path = folder.write("locked.json", text);
    auto board = sim::Board::fromFile(path);
    // Saved before anything is changed, so any difference in the text comes from the saving
    // itself.
    board->save();
    EXPECT_EQ(readText(path), text) << "an unchanged board saves the file as it was";

    ASSERT_TRUE(board->driver().writeMsr(0x1AD, 0x3C3C3C3C3C3C3C3C));
    auto &store = board->component<sim::VariableStore>(sim::VariableStore::kComponentName);
    // Changes the variable inside the board's store through the pointer that find returns.
    store.find("Setup", *sim::Guid::parse(kSetupGuid))->setData({0x11, 0x22});
    ASSERT_TRUE(store.erase("ZelkVexfanSetupData", *sim::Guid::parse(kSetupGuid)));
    // Taken before saving, to be compared with the board that is loaded from the saved file.
    const Json state = board->profile();
    board->save();

    const std::string saved = readText(path);
    // The 22 characters run from the opening brace to the two tabs before "locked", so they cover
    // the CRLF line ends, the tab indent and ocMailbox still standing first.
    EXPECT_EQ(saved.substr(0, 22), "{\r\n\t\"ocMailbox\": {\r\n\t\t") << "the file's order and form";
    const Json overlay = sim::BoardBuilder::parse(saved, path);
    // What the three changes become: 0x1AD joins the msrs already listed, Setup holds only its
    // data (its attributes are those of the base) as a list of rows, and the erased variable turns
    // into null. Without that null the base would bring the variable back on the next load.
    const Json expected = Json::parse(R"({
        "ocMailbox": {"locked": true},
        "base": "default",
        "msrs": {"0x194": "0x0000000000000000", "0xCE": "0x0000080040002000", "0x1AD": "0x3C3C3C3C3C3C3C3C"},
        "uefiVariables": {
            "Setup:EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9": {"data": ["11 22"]},
            "ZelkVexfanSetupData:EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9": null
        }
    })");
    EXPECT_EQ(overlay, expected);

    auto again = sim::Board::fromFile(path);
    EXPECT_TRUE(again->fromOverlay());
    // Compared without regard to member order, because only the content of the state has to
    // survive the round trip.
    EXPECT_TRUE(sameJson(again->profile(), state));
    EXPECT_EQ(*again->msrs().read(0x1AD), 0x3C3C3C3C3C3C3C3Cu);
    EXPECT_EQ(variable(*again, "Setup")->data(), (std::vector<uint8_t>{0x11, 0x22}));

    // A profile without a base is saved whole, as before.
    simtest::TempProfile whole(std::string(sim::defaultProfileText()));
    auto plain = sim::Board::fromFile(whole.path());
    ASSERT_TRUE(plain->driver().writeMsr(0x1AD, 1));
    plain->save();
    // The changed MSR must not turn a complete profile into an overlay.
    EXPECT_FALSE(sim::BoardBuilder::parse(readText(whole.path()), whole.path()).contains("base"));
    EXPECT_FALSE(sim::Board::fromFile(whole.path())->fromOverlay());
}

// The overlay computed between two profiles turns the one into the other; a variable list whose
// order the keyed form cannot give is written whole.
TEST(ProfileOverlay, DiffAppliedToItsBaseGivesTheTarget)
{
    const Json base = defaultJson();
    // The flag is false for two different reasons. In the first case the variables do not change,
    // so the patch has no such key; in the last the list is present, but as a whole array.
    struct Case {
        const char *name;
        // A plain function pointer, so the lambdas below must not capture anything.
        void (*change)(Json &);
        bool keyedVariables; // the patch holds the variable list by variable
    } cases[] = {
        {"member changed, added, removed",
         [](Json &p) {
             // One change of each kind, with a whole section erased as well. The added member
             // needs no meaning to a board, since no board is built from the target.
             p["msrs"]["0x1A0"] = "0x1";
             p["clock"]["extra"] = {{"a", 1}};
             p["pci"]["igd"].erase("deviceId");
             p.erase("faults");
         },
         false},
        {"variable appended and removed",
         [](Json &p) {
             // The variables that remain keep their order and the new one stands at the end, which
             // is where a keyed overlay puts additions; that is why this change fits the keyed
             // form. Swapping two variables does not, since keys say nothing about position.
             p["uefiVariables"].erase(0);
             p["uefiVariables"].push_back(
                 {{"name", "New"}, {"guid", kSetupGuid}, {"attributes", "0x7"}, {"data", "00"}});
         },
         true},
        {"variables reordered", [](Json &p) { std::swap(p["uefiVariables"][0], p["uefiVariables"][1]); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json target = base;
        c.change(target);
        const Json patch = sim::overlayDiff(base, target);
        // The round trip that matters: whatever form the patch takes, applying it to the base must
        // give the target exactly, variable order included.
        EXPECT_EQ(sim::applyOverlay(base, patch, "diff"), target);
        // The contains test has to come first: patch is const, so looking up a missing key would
        // not create it and is not allowed.
        EXPECT_EQ(patch.contains("uefiVariables") && patch["uefiVariables"].is_object(), c.keyedVariables);
    }
}

} // namespace
