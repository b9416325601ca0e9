// The zlcapsule tool run as a process: a ROM image wrapped into a capsule the board's firmware
// accepts, an existing capsule signed again, key pairs made, and the files it refuses.
#include "ToolProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>

#include "CapsuleTestSupport.h"
#include "sim/core/Endian.h"
#include "sim/firmware/SecureFlash.h"
#include "sim/standins/BoardInstance.h"
#include "zl/zlio.h"

namespace {

namespace c = sim::capsule;
namespace fs = std::filesystem;
using testing::HasSubstr;

std::vector<uint8_t> readBytes(const fs::path &path)
{
    std::string text = readFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

void writeBytes(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

sim::CapsulePublicKey testPublicKey()
{
    sim::Json key = simtest::testPublicKey();
    return sim::CapsulePublicKey::fromHex(key["n"].get<std::string>(), key["e"].get<std::string>());
}

// A ROM image whose bytes tell their offsets apart.
std::vector<uint8_t> romImage()
{
    std::vector<uint8_t> rom(c::kRomSize);
    for (std::size_t i = 0; i < rom.size(); i++)
        rom[i] = uint8_t(i ^ (i >> 8) ^ (i >> 16));
    return rom;
}

class ZlcapsuleTool : public testing::Test {
  protected:
    ToolRun run(const std::vector<std::string> &arguments)
    {
        return runTool(ZLCAPSULE_PROGRAM, arguments, folder_);
    }
    fs::path file(const std::string &name) const { return folder_ / name; }
    // Every file and folder under the test's folder, with each file's contents.
    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> entries;
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder_))
            entries[fs::relative(entry.path(), folder_).string()] =
                entry.is_directory() ? "(folder)" : readFile(entry.path());
        return entries;
    }
    static std::string testKey()
    {
        return (fs::path(ZL_TEST_KEY_DIR) / "test-signing-key.private.sexp").string();
    }

    ScratchFolder scratch_{"zlcapsule_tool_test"};
    const fs::path folder_ = scratch_.path();
};

// Uploads the capsule to the default board in 64 KiB chunks and asks for verification, as the
// update library does; the verify request's result byte.
uint8_t verifyOnDefaultBoard(const std::vector<uint8_t> &capsule)
{
    sim::bootDefault();
    constexpr uint32_t kLoad = 0x7FD80000, kVerify = 0x7FD80100, kChunk = 0x7FD90000;
    HANDLE h;
    auto *load = static_cast<uint8_t *>(MapPhysToLin(kLoad, 256, &h));
    auto *verify = static_cast<uint8_t *>(MapPhysToLin(kVerify, 256, &h));
    auto *chunk = static_cast<uint8_t *>(MapPhysToLin(kChunk, 0x10000, &h));
    if (!load || !verify || !chunk) {
        ADD_FAILURE() << "the default board has no RAM for the request buffers";
        return 0xFF;
    }
    ZlioRegs regs{};
    for (uint32_t at = 0; at < capsule.size(); at += 0x10000) {
        uint32_t length = std::min<uint32_t>(0x10000, uint32_t(capsule.size() - at));
        uint64_t address = kChunk;
        std::memcpy(load, &address, 8);
        std::memcpy(load + 8, &at, 4);
        std::memcpy(load + 12, &length, 4);
        load[16] = 1;
        std::memcpy(chunk, capsule.data() + at, length);
        regs.v[1] = kLoad;
        SetPortValReg(0xB2, 0x1D, 1, regs);
        if (load[16] != 0) {
            ADD_FAILURE() << "chunk at 0x" << std::hex << at << " refused";
            return 0xFF;
        }
    }
    std::memset(verify, 0, 34);
    verify[0] = 2;
    verify[1] = 7;
    uint32_t size = uint32_t(capsule.size());
    std::memcpy(verify + 21, &size, 4);
    verify[29] = 0xA5;
    regs.v[1] = kVerify;
    SetPortValReg(0xB2, 0x1F, 1, regs);
    return verify[29];
}

TEST_F(ZlcapsuleTool, BuildWrapsARomImageIntoACapsuleTheDefaultBoardAccepts)
{
    std::vector<uint8_t> rom = romImage();
    writeBytes(file("rom.bin"), rom);
    ToolRun r = run({"build", file("rom.bin"), file("out.cap"), "--key", testKey()});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    std::vector<uint8_t> capsule = readBytes(file("out.cap"));
    ASSERT_EQ(capsule.size(), 0x1001000u);
    // EFI_CAPSULE_HEADER with the board's capsule GUID, then the ROM image offset.
    const uint8_t guid[] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                            0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};
    EXPECT_EQ(std::memcmp(capsule.data(), guid, 16), 0);
    EXPECT_EQ(sim::readLe32(capsule, 16), 0x1000u);
    EXPECT_EQ(sim::readLe32(capsule, 24), 0x1001000u);
    EXPECT_EQ(capsule[28] | capsule[29] << 8, 0x1000);
    EXPECT_EQ(std::memcmp(capsule.data() + 0x20, "CSIG", 4), 0);
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), capsule.begin() + 0x1000));

    EXPECT_EQ(sim::checkCapsule(capsule, testPublicKey()), sim::CapsuleCheck::Verified);
    EXPECT_EQ(verifyOnDefaultBoard(capsule), 0);
}

TEST_F(ZlcapsuleTool, SignSignsAnExistingCapsuleInPlaceOrIntoAnotherFile)
{
    // A capsule signed with another key: signing again replaces that signature.
    std::vector<uint8_t> foreign = simtest::unsignedCapsule(5);
    std::fill(foreign.begin() + c::kSignatureTagAt, foreign.begin() + c::kSignatureEnd, 0xEE);
    writeBytes(file("in.cap"), foreign);

    ToolRun r = run({"sign", file("in.cap"), "--key", testKey(), "--output", file("signed.cap")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(file("in.cap")), foreign);
    std::vector<uint8_t> signedCapsule = readBytes(file("signed.cap"));
    EXPECT_EQ(sim::checkCapsule(signedCapsule, testPublicKey()), sim::CapsuleCheck::Verified);
    // Only the signature block changed.
    EXPECT_TRUE(std::equal(foreign.begin(), foreign.begin() + c::kSignatureTagAt, signedCapsule.begin()));
    EXPECT_TRUE(std::equal(foreign.begin() + c::kSignatureEnd, foreign.end(),
                           signedCapsule.begin() + c::kSignatureEnd));

    r = run({"sign", file("in.cap"), "--key", testKey()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(file("in.cap")), signedCapsule); // PKCS#1 v1.5 signatures are deterministic
}

TEST_F(ZlcapsuleTool, RefusesWhatItCannotWorkOnAndWritesNothing)
{
    writeBytes(file("short.rom"), std::vector<uint8_t>(0xFFFFFF, 0xFF));
    std::vector<uint8_t> wrongGuid = simtest::unsignedCapsule();
    wrongGuid[0] ^= 0xFF;
    writeBytes(file("guid.cap"), wrongGuid);
    std::vector<uint8_t> wrongImageSize = simtest::unsignedCapsule();
    wrongImageSize[27] = 0; // 0x1001000 becomes 0x1000
    writeBytes(file("size.cap"), wrongImageSize);
    writeBytes(file("short.cap"), std::vector<uint8_t>(0x1000, 0));
    writeFile(file("notakey"), "(public-key (rsa (n #00C0FFEE#) (e #010001#)))");
    writeBytes(file("rom.bin"), romImage());
    fs::create_directory(file("folder"));
    ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
    const std::string folder = file("folder").string();

    struct Case {
        const char *what;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"ROM image of the wrong size",
         {"build", file("short.rom"), file("out.cap"), "--key", testKey()},
         "ROM image size not valid: got 0xFFFFFF bytes but expected 0x1000000"},
        {"capsule of another kind",
         {"sign", file("guid.cap"), "--key", testKey(), "--output", file("out.cap")},
         "the capsule GUID differs"},
        {"capsule image size",
         {"sign", file("size.cap"), "--key", testKey(), "--output", file("out.cap")},
         "capsule image size not valid: got 0x1000 but expected 0x1001000"},
        {"capsule too short",
         {"sign", file("short.cap"), "--key", testKey(), "--output", file("out.cap")},
         "capsule size not valid: got 0x1000 bytes but expected 0x1001000"},
        {"no key file",
         {"build", file("rom.bin"), file("out.cap"), "--key", file("missing")},
         "cannot be read"},
        {"public key instead of a private one",
         {"build", file("rom.bin"), file("out.cap"), "--key", file("notakey")},
         "not a capsule signing key"},
        {"keygen over an existing private key",
         {"keygen", file("notakey"), file("out.pub")},
         "never overwritten"},
        {"no command", {}, "no command given"},
        {"a folder as the ROM image",
         {"build", folder, file("out.cap"), "--key", testKey()},
         folder + ": cannot be read: it is a directory"},
        {"a folder as the key",
         {"build", file("rom.bin"), file("out.cap"), "--key", folder},
         folder + ": cannot be read: it is a directory"},
        {"a folder as the capsule",
         {"sign", folder, "--key", testKey(), "--output", file("out.cap")},
         folder + ": cannot be read: it is a directory"},
        {"a folder as the output",
         {"rom", folder},
         folder + ": cannot be replaced: it is a directory (the file is written only to a regular file)"},
        {"a FIFO as the output",
         {"rom", file("pipe")},
         file("pipe").string() +
             ": cannot be replaced: it is a FIFO (the file is written only to a regular file)"},
        {"an empty name as the output", {"rom", ""}, "an empty file name was given for the file"},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        ToolRun r = run(t.arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr(t.message));
        EXPECT_FALSE(fs::exists(file("out.cap")));
        EXPECT_FALSE(fs::exists(file("out.pub")));
        EXPECT_FALSE(fs::exists(folder + ".tmp"));
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_TRUE(fs::is_fifo(file("pipe")));
    }
    EXPECT_EQ(readBytes(file("guid.cap")), wrongGuid);
}

TEST_F(ZlcapsuleTool, KeygenMakesAPairThatSignsForItsOwnPublicKeyOnly)
{
    ToolRun r = run({"keygen", file("new.key"), file("new.pub.json")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(file("new.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    nlohmann::json pub = nlohmann::json::parse(readFile(file("new.pub.json")));
    std::string n = pub.at("n"), e = pub.at("e");
    EXPECT_EQ(n.size(), 768u); // 3072 bits
    EXPECT_EQ(e, "010001");

    writeBytes(file("rom.bin"), romImage());
    r = run({"build", file("rom.bin"), file("out.cap"), "--key", file("new.key")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> capsule = readBytes(file("out.cap"));
    EXPECT_EQ(sim::checkCapsule(capsule, sim::CapsulePublicKey::fromHex(n, e)), sim::CapsuleCheck::Verified);
    EXPECT_EQ(sim::checkCapsule(capsule, testPublicKey()), sim::CapsuleCheck::BadSignature);
    // The default board holds the test key, not this one.
    EXPECT_EQ(verifyOnDefaultBoard(capsule), sim::SecureFlash::kRefusedCapsule);
}

TEST_F(ZlcapsuleTool, AFailingKeygenChangesNoFile)
{
    writeFile(file("mine.pub.json"), "{}\n");
    writeFile(file("readonly.pub.json"), "{}\n");
    fs::permissions(file("readonly.pub.json"), fs::perms(0444));
    fs::create_directory(file("folder"));
    const std::string key = file("k.key").string();

    struct Case {
        const char *what;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"a private key that cannot be created",
         {"keygen", file("missing/k.key"), file("mine.pub.json")},
         file("missing/k.key").string() + ": cannot be created: No such file or directory"},
        {"a public key that cannot be written",
         {"keygen", key, file("folder")},
         file("folder").string() + ": cannot be replaced: it is a directory"},
        {"an empty name for the public key",
         {"keygen", key, ""},
         "an empty file name was given for the public key"},
        {"an empty name for the private key",
         {"keygen", "", file("mine.pub.json")},
         "an empty file name was given for the private key"},
        {"one file for both keys",
         {"keygen", key, key},
         key + ": given as both the private and the public key"},
        {"one file for both keys, spelt two ways",
         {"keygen", key, (folder_ / "." / "k.key").string()},
         key + ": given as both the private and the public key"},
        {"a read-only public key file",
         {"keygen", key, file("readonly.pub.json")},
         file("readonly.pub.json").string() + ": is read-only (mode 0444)"},
    };
    const std::map<std::string, std::string> before = snapshot();
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        ToolRun r = run(t.arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr(t.message));
        EXPECT_EQ(snapshot(), before);
    }
}

// The file size limit of this process, which the tool run as its child inherits, with SIGXFSZ
// ignored so that a write past the limit fails with EFBIG instead of killing the tool.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }

  private:
    rlimit saved_{};
    void (*savedHandler_)(int) = SIG_DFL;
};

TEST_F(ZlcapsuleTool, AWriteThatFailsPartWayLeavesTheOldFileAndNoTemporary)
{
    writeFile(file("out.rom"), "the old image");
    ToolRun r;
    {
        FileSizeLimit limit(0x100000); // a sixteenth of the ROM image
        r = run({"rom", file("out.rom")});
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(file("out.rom").string() + ": cannot be written: File too large"));
    EXPECT_EQ(readFile(file("out.rom")), "the old image");
    EXPECT_EQ(scratch_.names(), std::vector<std::string>{"out.rom"}) << "no temporary is left";
}

} // namespace
