/*
 * Turns a list of chat entries into one block of bytes and back, and moves that block to and from
 * disk. Writing walks back from the newest entry to see how many fit, then appends header, entries
 * and a closing checksum to one string. Reading is all or nothing: the first check that fails
 * discards the entries decoded so far and yields only a problem text. The two directions mirror
 * each other field by field, so a change to the layout has to be made in both and in the size
 * calculation.
 */
#include "app/transcript_file.hpp"

#include "app/session_settings.hpp"
#include "Korvel/files/atomic_file.hpp"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace {

// Eight characters with no terminating zero, so each use passes the size explicitly.
constexpr char MAGIC[8] = {'T', 'A', 'V', 'I', 'C', 'H', 'A', 'T'};
// Compared for equality when reading, so raising it makes files written before the change be
// refused.
constexpr uint32_t VERSION = 1;
constexpr size_t HEADER_BYTES = sizeof MAGIC + 4 + 4;  // magic, version, entry count
constexpr size_t ENTRY_HEAD_BYTES = 4 + 4 + 8 + 1;     // message and reply lengths, confidence, flags
constexpr size_t CRC_BYTES = 4;
constexpr uint8_t UNSURE_FLAG = 1;
// The entry is a separator: its message bytes hold the separator's line, its reply is empty.
constexpr uint8_t SEPARATOR_FLAG = 2;

uint32_t crc32Of(const char* data, size_t length) {
    return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data), length));
}

// ---- Writing, little-endian ---------------------------------------------------

void putU32(std::string& out, uint32_t value) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

// Copies the bit pattern, so a confidence comes back as exactly the same double.
void putF64(std::string& out, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
}

// Must agree with putEntry branch by branch, because the size limit is enforced with this figure
// before anything is written. A message of 5 bytes and a reply of 7 take 17 + 5 + 7 = 29.
size_t encodedSize(const ChatEntry& entry) {
    if (!entry.separator.empty()) return ENTRY_HEAD_BYTES + entry.separator.size();
    return ENTRY_HEAD_BYTES + entry.message.size() + entry.reply.size();
}

// A non-empty separator decides the kind of entry; message, reply, confidence and unsure are then
// not written. The casts to 32 bits lose nothing, since an entry kept by keptTranscriptEntries is
// smaller than the file limit.
void putEntry(std::string& out, const ChatEntry& entry) {
    if (!entry.separator.empty()) {
        putU32(out, static_cast<uint32_t>(entry.separator.size()));
        putU32(out, 0);
        putF64(out, 0.0);
        out.push_back(static_cast<char>(SEPARATOR_FLAG));
        out += entry.separator;
        return;
    }
    putU32(out, static_cast<uint32_t>(entry.message.size()));
    putU32(out, static_cast<uint32_t>(entry.reply.size()));
    putF64(out, entry.confidence);
    out.push_back(static_cast<char>(entry.unsure ? UNSURE_FLAG : 0));
    out += entry.message;
    out += entry.reply;
}

// ---- Reading, every length checked against what is left ----------------------

class Reader {
public:
    // Keeps a view, so the bytes must outlive the reader. The read methods do no bounds check of
    // their own: the caller compares left() with what it is about to take.
    explicit Reader(std::string_view bytes) : bytes(bytes) {}
    size_t left() const { return bytes.size() - at; }
    uint32_t u32() {
        uint32_t value = 0;
        // The step through unsigned char matters where char is signed: a byte 0xFF would otherwise
        // widen to -1 and set all the higher bits too.
        for (int k = 0; k < 4; ++k) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at++])) << (8 * k);
        return value;
    }
    double f64() {
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at++])) << (8 * k);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    uint8_t u8() { return static_cast<uint8_t>(bytes[at++]); }
    std::string text(size_t length) {
        std::string value(bytes.substr(at, length));
        at += length;
        return value;
    }

private:
    std::string_view bytes;
    size_t at = 0;
};

TranscriptLoad refused(std::string problem) {
    TranscriptLoad load;
    load.result = TranscriptRead::Ignored;
    load.problem = std::move(problem);
    return load;
}

// One entry, or what is wrong with it.
std::string readEntry(Reader& in, ChatEntry& entry) {
    if (in.left() < ENTRY_HEAD_BYTES) return "an entry cut short";
    const size_t messageBytes = in.u32();
    const size_t replyBytes = in.u32();
    const double confidence = in.f64();
    const uint8_t flags = in.u8();
    if (!std::isfinite(confidence)) return "a confidence that is not a number";
    // The flags exclude each other, so 3, both at once, is refused as well.
    if (flags != 0 && flags != UNSURE_FLAG && flags != SEPARATOR_FLAG) return "unknown entry flags";
    // The subtraction cannot wrap, because the message is known to fit by then, and no sum is
    // formed. With 10 bytes left, a message of 4 and a reply of 7 fail on 7 > 6.
    if (messageBytes > in.left() || replyBytes > in.left() - messageBytes) return "an entry longer than the file";
    // Accepts a separator only in the form putEntry writes. The sign is tested separately because
    // -0.0 compares equal to 0.0.
    if (flags == SEPARATOR_FLAG && (messageBytes == 0 || replyBytes != 0 || confidence != 0.0 || std::signbit(confidence)))
        return "a separator with a reply or without its line";
    std::string message = in.text(messageBytes);
    if (flags == SEPARATOR_FLAG) {
        entry.separator = std::move(message);
        return "";
    }
    entry.message = std::move(message);
    entry.reply = in.text(replyBytes);
    entry.confidence = confidence;
    entry.unsure = flags == UNSURE_FLAG;
    return "";
}

}  // namespace

// Stops at the first entry that does not fit, even if an older one would, so what is kept is an
// unbroken run up to the newest. The subtraction cannot wrap: bytes starts at 20 and grows only by
// sizes that fit.
size_t keptTranscriptEntries(const std::vector<ChatEntry>& entries) {
    size_t bytes = HEADER_BYTES + CRC_BYTES;
    size_t kept = 0;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry, ++kept) {
        if (encodedSize(*entry) > MAX_TRANSCRIPT_FILE_BYTES - bytes) break;
        bytes += encodedSize(*entry);
    }
    return kept;
}

std::string encodeTranscript(const std::vector<ChatEntry>& entries) {
    const size_t kept = keptTranscriptEntries(entries);
    std::string out(MAGIC, sizeof MAGIC);
    putU32(out, VERSION);
    putU32(out, static_cast<uint32_t>(kept));
    for (size_t k = entries.size() - kept; k < entries.size(); ++k) putEntry(out, entries[k]);
    putU32(out, crc32Of(out.data(), out.size()));
    return out;
}

TranscriptLoad decodeTranscript(const std::string& bytes) {
    if (bytes.size() > MAX_TRANSCRIPT_FILE_BYTES) return refused("larger than 1 MiB");
    if (bytes.size() < HEADER_BYTES + CRC_BYTES) return refused("shorter than its header");
    if (std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0) return refused("not a transcript file");
    Reader in(bytes);
    in.text(sizeof MAGIC);
    const uint32_t version = in.u32();
    // Tested before the checksum, so a file of another version is reported as that and not as
    // damaged.
    if (version != VERSION) return refused("format version " + std::to_string(version) + ", not 1");
    const std::string_view whole = bytes;
    Reader crc(whole.substr(whole.size() - CRC_BYTES));
    if (crc.u32() != crc32Of(bytes.data(), bytes.size() - CRC_BYTES)) return refused("damaged (CRC-32)");
    // A file of 54 bytes has 54 - 20 = 34 for entries, room for two heads of 17, so a count of 3
    // is refused.
    const uint32_t count = in.u32();
    // Each entry takes its head at least: a count beyond that is checked before anything is reserved.
    if (count > (bytes.size() - HEADER_BYTES - CRC_BYTES) / ENTRY_HEAD_BYTES) return refused("more entries than bytes");
    // This view ends before the checksum, so an entry's lengths cannot reach into it.
    Reader entries(whole.substr(HEADER_BYTES, whole.size() - HEADER_BYTES - CRC_BYTES));
    TranscriptLoad load;
    load.entries.resize(count);
    for (ChatEntry& entry : load.entries)
        if (const std::string problem = readEntry(entries, entry); !problem.empty()) return refused(problem);
    // The count has to account for the body exactly, with nothing left over.
    if (entries.left() != 0) return refused("bytes after the last entry");
    load.result = TranscriptRead::Read;
    return load;
}

std::string transcriptFilePath() {
    const std::string folder = settingsFolder();
    return folder.empty() ? "" : (std::filesystem::path(folder) / "transcript.bin").string();
}

TranscriptLoad readTranscriptFile(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Tested before ec, which may be set for a missing path too; a first start would otherwise be
    // reported as a failure.
    if (status.type() == std::filesystem::file_type::not_found) return {};
    if (ec) return refused(path + ": " + ec.message());
    if (status.type() != std::filesystem::file_type::regular) return refused(path + ": not a regular file");
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return refused(path + ": " + ec.message());
    if (size > MAX_TRANSCRIPT_FILE_BYTES) return refused(path + ": larger than 1 MiB");
    std::ifstream in(path, std::ios::binary);
    if (!in) return refused(path + ": cannot be opened: " + std::strerror(errno));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return refused(path + ": read failed");
    TranscriptLoad load = decodeTranscript(bytes);
    if (load.result == TranscriptRead::Ignored) load.problem = path + ": " + load.problem;
    return load;
}

std::optional<Failure> writeTranscriptFile(const std::string& path, const std::vector<ChatEntry>& entries) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // The return value is no test of success, as it is also false when the folder already exists;
    // only ec tells.
    std::filesystem::create_directories(folder, ec);
    if (ec) return systemFailure("create_directories", ec.value(), folder.string());
    const AtomicWriteResult written = writeFileAtomically(path, encodeTranscript(entries));
    if (written.replaced()) return std::nullopt;
    return written.failure;
}
