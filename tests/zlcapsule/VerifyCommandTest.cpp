// zlcapsule verify: a capsule judged against a public key, the reason it fails told apart (a
// corrupted header, a bad signature, a signature of another key, an image changed after it was
// signed), each from a small edit of a capsule the tool built.
#include "ToolProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sim/firmware/CapsuleLayout.h"

namespace capsule_verify {

namespace {

namespace c = sim::capsule;
namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;

class CapsuleVerify : public testing::Test {
  protected:
    void SetUp() override
    {
        std::string rom(c::kRomSize, '\0');
        for (std::size_t i = 0; i < rom.size(); i++)
            rom[i] = char(i ^ (i >> 8) ^ (i >> 16));
        writeFile(folder_ / "rom.bin", rom);
        ASSERT_EQ(run({"build", "rom.bin", "signed.cap", "--key", testKey("private.sexp")}).exitCode, 0);
        ASSERT_EQ(run({"keygen", "other.key", "other.pub.json"}).exitCode, 0);
        ASSERT_EQ(run({"build", "rom.bin", "other.cap", "--key", "other.key"}).exitCode, 0);
        signed_ = readFile(folder_ / "signed.cap");
    }
    // Names in the scratch folder as paths of it; other arguments as they are.
    ToolRun run(std::vector<std::string> arguments)
    {
        for (std::string &argument : arguments)
            if (argument.find('.') != std::string::npos && argument.find('/') == std::string::npos)
                argument = path(argument);
        return runTool(ZLCAPSULE_PROGRAM, arguments, folder_);
    }
    std::string path(const std::string &name) const { return (folder_ / name).string(); }
    static std::string testKey(const std::string &part)
    {
        return std::string(ZL_TEST_KEY_DIR) + "/test-signing-key." + part;
    }

    ScratchFolder scratch_{std::string("zlcapsule_verify.") +
                           testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path folder_ = scratch_.path();
    std::string signed_;
};

TEST_F(CapsuleVerify, EachReasonACapsuleFailsIsToldApart)
{
    const struct {
        const char *name;
        std::function<std::string(std::string)> edit;
        const char *verdict;
        const char *reason;
    } cases[] = {
        {"as signed", [](std::string s) { return s; }, "valid", "valid: the signature matches the key"},
        {"a ROM byte changed",
         [](std::string s) {
             s[c::kHeaderSize + 0x6E0005] ^= 1;
             return s;
         },
         "corruptedImage",
         "corrupted image: signed with this key, but the capsule's bytes changed after it was signed"},
        {"the unread capsule flags changed",
         [](std::string s) {
             s[c::kFlagsAt] = 1;
             return s;
         },
         "corruptedImage", "corrupted image"},
        {"a signature byte changed",
         [](std::string s) {
             s[c::kSignatureAt + 100] ^= 1;
             return s;
         },
         "wrongKey", "wrong key: the signature was not made with this key"},
        {"the signature zeroed",
         [](std::string s) {
             std::fill_n(s.begin() + c::kSignatureAt, c::kSignatureLength, '\0');
             return s;
         },
         "badSignature", "bad signature: the signature is empty"},
        {"no signature block",
         [](std::string s) {
             s[c::kSignatureTagAt] = 'X';
             return s;
         },
         "badSignature", "bad signature: no signature block of the capsule scheme"},
        {"another GUID",
         [](std::string s) {
             s[c::kGuidAt] ^= 1;
             return s;
         },
         "corruptedHeader", "corrupted header: not a capsule of this board: the capsule GUID differs"},
        {"cut short",
         [](std::string s) {
             s.pop_back();
             return s;
         },
         "corruptedHeader",
         "corrupted header: capsule size not valid: got 0x1000FFF bytes but expected 0x1001000"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        writeFile(folder_ / "edited.cap", k.edit(signed_));
        const bool valid = std::string(k.verdict) == "valid";
        ToolRun r = run({"--json", "verify", "edited.cap", "--key", testKey("public.json")});
        EXPECT_EQ(r.exitCode, valid ? 0 : 2) << r.err;
        json report = json::parse(r.out);
        EXPECT_EQ(report["valid"], valid);
        EXPECT_EQ(report["verdict"], k.verdict);
        EXPECT_THAT(report["reason"].get<std::string>(),
                    testing::StartsWith(std::string(k.reason).substr(valid ? 7 : 0)));
        if (valid) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_THAT(r.err, testing::StartsWith("zlcapsule: " + path("edited.cap") + ": " + k.reason));
        }

        ToolRun text = run({"verify", "edited.cap", "--key", testKey("public.json")});
        EXPECT_EQ(text.exitCode, r.exitCode);
        EXPECT_THAT(text.out, testing::StartsWith(path("edited.cap") + ": " + k.reason));
    }
}

// The key decides: a capsule of another key is valid under that key, and the same public key is
// found in a board profile's secureFlash.publicKey.
TEST_F(CapsuleVerify, TheKeyIsAPublicKeyFileOrABoardProfile)
{
    const struct {
        const char *capsule;
        std::string key;
        int exitCode;
    } cases[] = {
        {"other.cap", "other.pub.json", 0},
        {"signed.cap", "other.pub.json", 2},
        {"signed.cap", ZL_DEFAULT_PROFILE, 0},
        {"other.cap", ZL_DEFAULT_PROFILE, 2},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.capsule) + " " + k.key);
        ToolRun r = run({"verify", k.capsule, "--key", k.key});
        EXPECT_EQ(r.exitCode, k.exitCode) << r.err;
        if (k.exitCode == 2) {
            EXPECT_THAT(r.err, HasSubstr(": wrong key: "));
        }
    }
}

// What is no key, or no file to read, is a mistake on the command line: exit 1, one line, nothing
// on stdout.
TEST_F(CapsuleVerify, WhatCannotBeReadIsRefusedAsAMistake)
{
    writeFile(folder_ / "not-a-key.json", R"({"n": "00"})");
    writeFile(folder_ / "short-key.json", R"({"n": "C1", "e": "010001"})");
    const struct {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"verify", "signed.cap", "--key", "not-a-key.json"}, "not-a-key.json: not a public key: expected"},
        {{"verify", "signed.cap", "--key", "short-key.json"}, "short-key.json: not a capsule public key: "},
        {{"verify", "signed.cap", "--key", "absent.json"}, "absent.json: cannot be read"},
        {{"verify", "absent.cap", "--key", testKey("public.json")}, "absent.cap: cannot be read"},
        {{"verify", "signed.cap"}, "--key is required"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.message);
        ToolRun r = run(k.arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr(k.message));
    }
}

} // namespace

} // namespace capsule_verify
