/*
 * Pins the transcript's binary layout from both ends and checks the file functions on top of it.
 * One sample, FOUR_ENTRIES, is encoded and decoded, compared with a stored file byte for byte, and
 * damaged one spot at a time. Damage that lies behind the checksum gets a new CRC first, as the
 * reader would otherwise stop there. A refused file has to give a reason and no entries.
 */
#include "app/transcript_file.hpp"
#include "support/test_folder.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

// A size mismatch leaves this helper before any index is used, but the calling test still goes on.
// Confidences are compared exactly, as the file holds the double's own bytes.
void expectSameEntries(const std::vector<ChatEntry>& got, const std::vector<ChatEntry>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].message, expected[k].message) << k;
        EXPECT_EQ(got[k].reply, expected[k].reply) << k;
        EXPECT_EQ(got[k].confidence, expected[k].confidence) << k;
        EXPECT_EQ(got[k].unsure, expected[k].unsure) << k;
        EXPECT_EQ(got[k].separator, expected[k].separator) << k;
    }
}

// The file's last four bytes made the CRC-32 of the rest again, as a writer of
// a damaged layout would have left them: so a check after the CRC's is reached.
std::string withFreshCrc(std::string bytes) {
    // The old CRC goes first, as it does not cover itself. The input must hold at least 4 bytes,
    // or the subtraction wraps to a huge size.
    bytes.resize(bytes.size() - 4);
    const uint32_t crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    // Low byte first whatever the machine: 0x11223344 is written as 44 33 22 11.
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((crc >> (8 * k)) & 0xFF));
    return bytes;
}

// Overwrites in place and leaves the size alone, so at + 4 must not pass the end: operator[] does
// not check.
void putU32At(std::string& bytes, size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

ChatEntry separatorLine(const char* line) {
    ChatEntry entry;
    entry.separator = line;
    return entry;
}

// The first entry must stay a plain exchange with a reply, because the damage cases rewrite its
// flags and expect the matching refusal. The stored example holds the same four, so a change here
// fails against it.
const std::vector<ChatEntry> FOUR_ENTRIES{
    {"Привет!", "Приветик! Как дела?", 0.87, false, ""},
    {"Приет!", "", 0.05, true, ""},
    {"", "ответ без вопроса", 0.5, false, ""},
    separatorLine("── новая модель ──"),
};

// Where the first entry's head begins: after the magic, the version and the count.
constexpr size_t FIRST_ENTRY = 16;

}  // namespace

TEST(TranscriptFile, EntriesReadBackAsTheyWereWritten) {
    std::vector<ChatEntry> entries = FOUR_ENTRIES;
    // The message is longer than a 16-bit length can tell (65,535), the reply holds a zero byte
    // and so needs its length of 4 given, and 1/3 shows that the confidence is not rounded.
    entries.push_back({std::string(200000, 'x'), std::string("\0a\nb", 4), 1.0 / 3.0, true, ""});
    entries.push_back(separatorLine("сеть из model.bin"));
    const TranscriptLoad load = decodeTranscript(encodeTranscript(entries));
    ASSERT_EQ(load.result, TranscriptRead::Read) << load.problem;
    expectSameEntries(load.entries, entries);
    const TranscriptLoad none = decodeTranscript(encodeTranscript({}));
    EXPECT_EQ(none.result, TranscriptRead::Read) << none.problem;
    EXPECT_TRUE(none.entries.empty());
}

// A stored file of the first version, made by another writer than the studio's:
// a change of the layout cannot pass unnoticed.
TEST(TranscriptFile, ReadsTheStoredExampleOfVersionOne) {
    std::ifstream in(TRANSCRIPT_EXAMPLES "/transcript_v1.bin", std::ios::binary);
    ASSERT_TRUE(in);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const TranscriptLoad load = decodeTranscript(bytes);
    ASSERT_EQ(load.result, TranscriptRead::Read) << load.problem;
    expectSameEntries(load.entries, FOUR_ENTRIES);
    // A change made to writer and reader alike would pass a round trip, but not this comparison.
    EXPECT_EQ(encodeTranscript(FOUR_ENTRIES), bytes);
}

// The file stays within its bound: the oldest entries go first, and an entry
// larger than the whole bound is not kept at all.
TEST(TranscriptFile, KeepsTheNewestEntriesThatFitItsBound) {
    std::vector<ChatEntry> entries;
    for (int k = 0; k < 30; ++k)
        entries.push_back({"сообщение " + std::to_string(k), std::string(50000, 'a'), 0.5, false, ""});
    const std::string bytes = encodeTranscript(entries);
    EXPECT_LE(bytes.size(), MAX_TRANSCRIPT_FILE_BYTES);
    const TranscriptLoad load = decodeTranscript(bytes);
    ASSERT_EQ(load.result, TranscriptRead::Read) << load.problem;
    // Twenty-one replies alone take 1,050,000 bytes, over the bound of 1,048,576, so 20 of the 30
    // stay and the first kept is number 10.
    ASSERT_EQ(load.entries.size(), 20u) << "50,031 bytes an entry in 1 MiB";
    EXPECT_EQ(load.entries.front().message, "сообщение 10");
    EXPECT_EQ(load.entries.back().message, "сообщение 29");

    entries.push_back({"огромное", std::string(MAX_TRANSCRIPT_FILE_BYTES, 'b'), 0.5, false, ""});
    // Entries are kept from the newest back until one does not fit. Here the newest is itself too
    // large, so the count is 0, although older ones would fit.
    EXPECT_EQ(keptTranscriptEntries(entries), 0u);
    EXPECT_TRUE(decodeTranscript(encodeTranscript(entries)).entries.empty());
}

// Every check of the reader, each with the one file that fails it and nothing else.
TEST(TranscriptFile, ADamagedOrOversizedFileIsRefusedSayingWhichCheckFailed) {
    const std::string good = encodeTranscript(FOUR_ENTRIES);
    // Works on a copy of good, so no case inherits another's damage.
    const auto changed = [&](auto change) {
        std::string bytes = good;
        change(bytes);
        return bytes;
    };
    double nan = std::numeric_limits<double>::quiet_NaN();
    // The version lies at byte 8 and the count at 12. In an entry's head a length is at +0, the
    // confidence at +8 and the flags at +16, where 1 marks unsure and 2 a separator. The wrong
    // first byte is reported without a new CRC, so the magic is checked before the checksum.
    const struct {
        const char* what;
        std::string bytes;
        const char* problem;
    } cases[] = {
        {"empty", "", "shorter than its header"},
        {"cut short of its header", good.substr(0, 10), "shorter than its header"},
        {"another file", changed([](std::string& b) { b[0] = 'X'; }), "not a transcript file"},
        {"a later version", withFreshCrc(changed([](std::string& b) { putU32At(b, 8, 2); })), "format version 2, not 1"},
        {"a byte flipped", changed([](std::string& b) { b[FIRST_ENTRY + 20] ^= 0x01; }), "damaged (CRC-32)"},
        {"cut in the middle", good.substr(0, good.size() / 2), "damaged (CRC-32)"},
        {"a count past its bytes", withFreshCrc(changed([](std::string& b) { putU32At(b, 12, 0xFFFFFFFF); })),
         "more entries than bytes"},
        {"one entry too few counted", withFreshCrc(changed([](std::string& b) { putU32At(b, 12, 2); })),
         "bytes after the last entry"},
        {"a length past the end", withFreshCrc(changed([](std::string& b) { putU32At(b, FIRST_ENTRY, 1u << 30); })),
         "an entry longer than the file"},
        {"a confidence not a number",
         withFreshCrc(changed([&](std::string& b) { std::memcpy(&b[FIRST_ENTRY + 8], &nan, sizeof nan); })),
         "a confidence that is not a number"},
        {"flags of a later version", withFreshCrc(changed([](std::string& b) { b[FIRST_ENTRY + 16] = 0x04; })),
         "unknown entry flags"},
        {"unsure and a separator at once", withFreshCrc(changed([](std::string& b) { b[FIRST_ENTRY + 16] = 0x03; })),
         "unknown entry flags"},
        {"an exchange marked a separator", withFreshCrc(changed([](std::string& b) { b[FIRST_ENTRY + 16] = 0x02; })),
         "a separator with a reply or without its line"},
        {"over 1 MiB", std::string(MAX_TRANSCRIPT_FILE_BYTES + 1, 'T'), "larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        const TranscriptLoad load = decodeTranscript(c.bytes);
        EXPECT_EQ(load.result, TranscriptRead::Ignored) << c.what;
        EXPECT_EQ(load.problem, c.problem) << c.what;
        // Some files fail only late, such as the one that counts 2 of its 4 entries; what was
        // decoded until then must not be handed out.
        EXPECT_TRUE(load.entries.empty()) << c.what;
    }
}

TEST(TranscriptFile, AFileRoundTripAndTheFilesThatAreNotRead) {
    TestFolder scratch("transcript_file");
    const std::string path = (scratch.path() / "folder" / "transcript.bin").string();
    EXPECT_EQ(readTranscriptFile(path).result, TranscriptRead::Missing);
    ASSERT_FALSE(writeTranscriptFile(path, FOUR_ENTRIES)) << "the folder is made";
    const TranscriptLoad load = readTranscriptFile(path);
    ASSERT_EQ(load.result, TranscriptRead::Read) << load.problem;
    expectSameEntries(load.entries, FOUR_ENTRIES);

    // Larger than any transcript the studio writes: refused by its size, unread.
    std::filesystem::resize_file(path, MAX_TRANSCRIPT_FILE_BYTES + 1);
    const TranscriptLoad oversized = readTranscriptFile(path);
    EXPECT_EQ(oversized.result, TranscriptRead::Ignored);
    // resize_file fills the added part with zeros, so the CRC would be wrong too; naming the size
    // shows that it is checked first. The file reader puts the path in front, while
    // decodeTranscript gives the bare reason.
    EXPECT_EQ(oversized.problem, path + ": larger than 1 MiB");
    const TranscriptLoad folder = readTranscriptFile(scratch.path().string());
    EXPECT_EQ(folder.result, TranscriptRead::Ignored);
    EXPECT_EQ(folder.problem, scratch.path().string() + ": not a regular file");
}
