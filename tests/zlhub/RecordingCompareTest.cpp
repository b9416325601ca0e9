// Reading recordings and comparing a replay's with its recording: what normalising forgives (times,
// a polling loop's repeat count, the bytes one snapshot kept beyond the other's) and what it does not.
#include "tools/common/RecordingCompare.h"
#include "tools/common/ToolError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace RecordingCompare;
using testing::HasSubstr;

const char *const kHeader =
    R"({"format":"zl-recording","version":1,"source":"simulator","width":32,"program":"zlhub","started":"2027-01-04T09:30:00.000Z","mapCap":65536})";

// The records of a recording of `lines` (one record a line, after the header).
std::vector<Line> recording(const std::vector<std::string> &lines)
{
    std::string text = std::string(kHeader) + "\n";
    for (const std::string &line : lines)
        text += line + "\n";
    return parse(text, "r.jsonl").records;
}

// 50724883 is 0x03060013. Reports can name item 0 by that id only because this record links the
// two.
const std::string kDescribe = R"({"t":0,"host":"describe","item":0,"descriptor":{"id":50724883}})";
const std::string kStart =
    R"({"t":5,"host":"get","item":0,"phase":"start","status":0,"value":0,"operation":0,"dataSize":0,"data":null})";
const std::string kEnd =
    R"({"t":90,"host":"get","item":0,"phase":"end","status":1,"value":7,"operation":0,"dataSize":0,"data":null})";

// Time and value are the only parts that vary, so a case can change one and keep the other. Port
// 46 is the 0x2E of the expected reports.
std::string poll(int value, int t)
{
    return R"({"t":)" + std::to_string(t) + R"(,"call":"GetPortVal","port":46,"size":1,"result":1,"value":)" +
           std::to_string(value) + "}";
}

// The CRC is the caller's choice and is not computed from the data. Two snapshots can so share a
// CRC while keeping different numbers of bytes, or differ in it while keeping the same ones.
std::string mapping(const std::string &data, uint32_t crc)
{
    // Each byte takes two digits and a space except the last, which has no space: "01 02 03 04" is
    // 11 characters, and (11 + 1) / 3 gives 4.
    return R"({"t":3,"call":"MapPhysToLin","phys":4096,"length":32,"result":true,"mapping":1,"bytes":{"offset":0,"length":)" +
           std::to_string((data.size() + 1) / 3) + R"(,"data":[")" + data + R"("],"crc32":)" +
           std::to_string(crc) + "}}";
}

TEST(RecordingCompare, NormalisingForgivesTimesRepeatsAndTheBytesOnlyOneSnapshotKept)
{
    struct Case {
        const char *what;
        std::vector<std::string> recorded;
        std::vector<std::string> replayed;
    };
    // The polling case repeats 0x80 twice in the recording and four times in the replay, and both
    // end on the same 1. The snapshots of the cap case agree in CRC and in the two bytes that both
    // kept, so the two further bytes of the recording count for nothing.
    const std::vector<Case> cases = {
        {"other times", {kStart, poll(1, 10), kEnd}, {kStart, poll(1, 99), kEnd}},
        {"a polling loop that waited longer",
         {kStart, poll(0x80, 10), poll(0x80, 11), poll(1, 12), kEnd},
         {kStart, poll(0x80, 10), poll(0x80, 11), poll(0x80, 12), poll(0x80, 13), poll(1, 14), kEnd}},
        {"a snapshot kept to another cap", {mapping("01 02 03 04", 77)}, {mapping("01 02", 77)}},
        {"the notes", {kStart, kEnd, R"({"t":5,"note":"end"})"}, {kStart, kEnd}},
    };
    for (const Case &c : cases) {
        const std::optional<Divergence> divergence =
            compare(normalise(recording(c.recorded)), normalise(recording(c.replayed)), "r.jsonl");
        // The streamed text is evaluated only when the expectation fails, that is, when there is a
        // divergence to read.
        EXPECT_FALSE(divergence) << c.what << ": " << divergence->text;
    }
}

TEST(RecordingCompare, TheFirstDifferenceIsNamedWithItsHostCallAndTheRecordsBeforeIt)
{
    struct Case {
        const char *what;
        std::vector<std::string> recorded;
        std::vector<std::string> replayed;
        // Counts from zero among the normalised records, while the texts in `named` give lines of
        // the file. When one side merely ends sooner, the index is the number of records both
        // have, 2 in the last two cases.
        std::size_t index;
        std::vector<std::string> named;
    };
    // In the first case the two polls return different values, so they are not folded into one and
    // the difference stays at index 3. In the case of a byte beyond the kept ones the kept bytes
    // are equal and only the CRC, 77 against 78, shows that the rest differs.
    const std::vector<Case> cases = {
        {"a value read",
         {kDescribe, kStart, poll(1, 10), poll(2, 11), kEnd},
         {kDescribe, kStart, poll(1, 10), poll(3, 11), kEnd},
         3,
         {"at line 5, in get of item 0 (id 0x03060013):", "GetPortVal port 0x2E",
          "value: recorded 2, replayed 3",
          "before it, the same in both:\n    line 2: ", "    line 4: {\"call\":\"GetPortVal\""}},
        {"the answer of a get",
         {kStart, kEnd},
         {kStart,
          R"({"t":90,"host":"get","item":0,"phase":"end","status":0,"value":7,"operation":0,"dataSize":0,"data":null})"},
         1,
         {"at get of item 0 (its end)", "status: recorded 1, replayed 0"}},
        {"a byte both snapshots kept",
         {mapping("01 02 03 04", 77)},
         {mapping("01 09", 77)},
         0,
         {"bytes at offset 0x1: recorded 02, replayed 09"}},
        {"a byte beyond the kept ones",
         {mapping("01 02", 77)},
         {mapping("01 02", 78)},
         0,
         {"CRC-32 recorded 77 (0x4D), replayed 78"}},
        {"another call",
         {kStart, poll(1, 10), kEnd},
         {kStart, R"({"call":"ZLIO_ReadMSR","msr":1568,"result":1,"value":5})", kEnd},
         1,
         {"GetPortVal port 0x2E: the replay made ZLIO_ReadMSR msr 0x620 instead"}},
        {"a replay that stopped early",
         {kStart, poll(1, 10), kEnd},
         {kStart, poll(1, 10)},
         2,
         {"the replay made no further call; the recording goes on with get of item 0 (end)"}},
        {"a replay that went on",
         {kStart, kEnd},
         {kStart, kEnd, poll(1, 99)},
         2,
         {"the recording ends there"}},
    };
    for (const Case &c : cases) {
        const std::optional<Divergence> divergence =
            compare(normalise(recording(c.recorded)), normalise(recording(c.replayed)), "r.jsonl");
        // Asserted, not expected, since the lines below dereference the divergence.
        ASSERT_TRUE(divergence) << c.what;
        EXPECT_EQ(divergence->index, c.index) << c.what;
        for (const std::string &text : c.named)
            EXPECT_THAT(divergence->text, HasSubstr(text)) << c.what << ":\n" << divergence->text;
    }
}

TEST(RecordingCompare, OnlyARecordingOfThisVersionIsRead)
{
    struct Case {
        const char *what;
        std::string text;
        const char *message;
    };
    const std::string header = std::string(kHeader) + "\n";
    // `sameAs` holds a line number: 1 is the header, which has no snapshot, and 2 is the first
    // record. In the last case the snapshot keeps two bytes, offsets 0 and 1, and a change of two
    // bytes at offset 1 would also write offset 2.
    const std::vector<Case> cases = {
        {"empty", "", "empty, not a recording"},
        {"another format", "{\"format\":\"x\",\"version\":1}\n", "not a recording"},
        {"another version", "{\"format\":\"zl-recording\",\"version\":3}\n", "a recording of version 3"},
        {"no version", "{\"format\":\"zl-recording\"}\n", "(it reads versions 1 to 2)"},
        {"a line that is no object", header + "[1]\n", "line 2 is not a JSON object"},
        {"a line cut short", header + "{\"t\":0,\"call\":\n", "line 2 is not a JSON object"},
        {"a record of no kind", header + "{\"t\":0}\n", "line 2 is neither"},
        {"a reference to no snapshot",
         header + "{\"t\":0,\"call\":\"MapPhysToLin\",\"bytes\":{\"length\":4,\"crc32\":0,\"sameAs\":1}}\n",
         "line 2: its snapshot refers to line 1, which holds no earlier snapshot"},
        {"a change beyond the bytes kept",
         header +
             "{\"t\":0,\"call\":\"MapPhysToLin\",\"bytes\":{\"length\":2,\"data\":[\"00 "
             "01\"],\"crc32\":0}}\n" +
             "{\"t\":0,\"call\":\"MapPhysToLin\",\"bytes\":{\"length\":2,\"crc32\":1,\"sameAs\":2,"
             "\"changes\":[{\"at\":1,\"data\":[\"02 03\"]}]}}\n",
         "line 3: a change of its snapshot lies beyond its bytes"},
    };
    for (const Case &c : cases) {
        try {
            parse(c.text, "r.jsonl");
            ADD_FAILURE() << c.what << ": read";
        } catch (const ToolError &error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.what;
            // Whatever is wrong with the text, the message must also name the recording that was
            // given to parse().
            EXPECT_THAT(error.what(), HasSubstr("r.jsonl")) << c.what;
        }
    }
    // A note of lost records does not make parse() refuse the recording. It is kept as the gap
    // with its line, while a note of another kind, such as "end", leaves the gap empty.
    const Recording lost =
        parse(header + "{\"t\":1,\"note\":\"gap\",\"lost\":2,\"reason\":\"full\"}\n", "r.jsonl");
    ASSERT_TRUE(lost.gap);
    EXPECT_EQ(lost.gap->line, 2u);
    EXPECT_FALSE(parse(header + "{\"t\":1,\"note\":\"end\"}\n", "r.jsonl").gap);
    // A replay keeps as many bytes of a mapping as the recording kept.
    EXPECT_EQ(mapCapOf(parse(header, "r.jsonl")), 65536u);
    // A mapCap that is not a number gives no cap, though the header is otherwise accepted.
    EXPECT_FALSE(
        mapCapOf(parse("{\"format\":\"zl-recording\",\"version\":1,\"mapCap\":\"all\"}\n", "r.jsonl")));
}

// A report shows a snapshot's first lines only, however many the snapshot kept.
TEST(RecordingCompare, AReportShowsTheFirstLinesOfLongSnapshots)
{
    const std::string same = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    // Three equal rows of 16 bytes and then `last` make 64 bytes, so the final byte is at offset
    // 63, the 0x3F of the report. The CRC is the same in both snapshots, which leaves the kept
    // bytes as the only difference.
    auto big = [&](const std::string &last) {
        return R"({"call":"MapPhysToLin","phys":4096,"length":64,"result":true,"mapping":1,"bytes":{"offset":0,"length":64,"data":[")" +
               same + R"(",")" + same + R"(",")" + same + R"(",")" + last + R"("],"crc32":1}})";
    };
    const std::optional<Divergence> divergence =
        compare(normalise(recording({big("11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 01")})),
                normalise(recording({big("11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 02")})), "r.jsonl");
    ASSERT_TRUE(divergence);
    EXPECT_THAT(divergence->text, HasSubstr("bytes at offset 0x3F: recorded 01, replayed 02"));
    // Of the four rows two are shown and two counted. The differing row is among those left out,
    // so the offset line alone tells the reader where the snapshots part.
    EXPECT_THAT(divergence->text, HasSubstr("\"... 2 more lines\""));
    EXPECT_THAT(divergence->text, testing::Not(HasSubstr("EE FF 01")));
}

// A recording made under Windows has no ZlioCpuid calls (the program executed the instruction): a
// replay on Linux, whose plug-in asks the driver, compares without them, and only then.
TEST(RecordingCompare, CpuidCallsAreLeftOutOnlyForARecordingWithoutThem)
{
    const std::string cpuid = R"({"t":1,"call":"ZlioCpuid","leaf":6,"subleaf":0,"registers":[1,2,3,4]})";
    const std::vector<Line> fromWindows = recording({kStart, poll(1, 1), kEnd});
    const std::vector<Line> fromLinux = recording({kStart, cpuid, poll(1, 1), kEnd});
    // The two calls of normalise() below take these answers as their second argument; without this
    // check they could pass for the wrong reason.
    ASSERT_FALSE(hasCpuid(fromWindows));
    ASSERT_TRUE(hasCpuid(fromLinux));
    // The flag comes from the recording and is applied to the replay: false drops the replay's
    // ZlioCpuid record, and the rest is equal.
    EXPECT_FALSE(compare(normalise(fromWindows), normalise(fromLinux, hasCpuid(fromWindows)), "r.jsonl"));
    // The other way round the recording has the call, so it is kept, and a replay without it
    // diverges there: its next record is the port read.
    const std::optional<Divergence> missing =
        compare(normalise(fromLinux), normalise(fromWindows, hasCpuid(fromLinux)), "r.jsonl");
    ASSERT_TRUE(missing);
    EXPECT_THAT(missing->text, HasSubstr("ZlioCpuid leaf 0x6: the replay made GetPortVal port 0x2E instead"));
}

TEST(RecordingCompare, CountsHostCallsOnceAndEveryDriverCall)
{
    // The describe is one host call, and the start and end of the get are one more between them.
    // The two polls read different values and count separately.
    const Counts counts = count(normalise(recording({kDescribe, kStart, poll(1, 1), poll(2, 2), kEnd})));
    EXPECT_EQ(counts.hostCalls, 2u);
    EXPECT_EQ(counts.driverCalls, 2u);
}

} // namespace
