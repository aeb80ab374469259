#include "Korvel/files/atomic_file.hpp"
#include "support/test_folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class AtomicFile : public testing::Test {
protected:
    const TestFolder folder{"atomic_file"};
    const fs::path& dir = folder.path();
    fs::path target = dir / "target.txt";

    size_t filesInDir() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
        return count;
    }
};

// Makes the given step fail as the real call would with EIO.
AtomicWriteFault failingAt(AtomicWriteStep failing) {
    return [failing](AtomicWriteStep step, const std::string&) {
        if (step == failing) throw std::system_error(EIO, std::generic_category());
    };
}

}  // namespace

TEST_F(AtomicFile, AFailureBeforeTheRenameKeepsTheOldFileAndLeavesNoTemporary) {
    const struct {
        AtomicWriteStep step;
        const char* call;
    } cases[] = {
        {AtomicWriteStep::CreateTemporary, "open("}, {AtomicWriteStep::Write, "write("},
        {AtomicWriteStep::SyncFile, "fsync("},       {AtomicWriteStep::CloseFile, "close("},
        {AtomicWriteStep::Rename, "rename("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        std::ofstream(target, std::ios::binary) << "old";
        const std::string error = writeFileAtomically(target.string(), "new text", failingAt(c.step));
        EXPECT_EQ(error.rfind(c.call, 0), 0u) << error;
        EXPECT_NE(error.find("Input/output error"), std::string::npos) << error;
        EXPECT_EQ(fileBytes(target), "old");
        EXPECT_EQ(filesInDir(), 1u) << "a temporary file was left behind";
    }
}

TEST_F(AtomicFile, ReplacesTheFileWholeAndKeepsItsPermissions) {
    std::ofstream(target, std::ios::binary) << "a much longer old text than the new one";
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    EXPECT_EQ(writeFileAtomically(target.string(), "new"), "");
    EXPECT_EQ(fileBytes(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(filesInDir(), 1u);

    EXPECT_EQ(writeFileAtomically((dir / "fresh.txt").string(), ""), "") << "an empty file is a file too";
    EXPECT_TRUE(fs::is_regular_file(dir / "fresh.txt"));
    EXPECT_EQ(fs::file_size(dir / "fresh.txt"), 0u);
}

TEST_F(AtomicFile, AFailedFolderSyncIsReportedAfterTheFileIsReplaced) {
    std::ofstream(target, std::ios::binary) << "old";
    const std::string error = writeFileAtomically(target.string(), "new", failingAt(AtomicWriteStep::SyncFolder));
    EXPECT_EQ(error, "fsync(" + dir.string() + ") failed: Input/output error after the rename");
    EXPECT_EQ(fileBytes(target), "new");
}

TEST_F(AtomicFile, ARealFailureNamesTheCallAndKeepsWhatWasThere) {
    fs::create_directory(dir / "folder");
    const std::string overFolder = writeFileAtomically((dir / "folder").string(), "text");
    EXPECT_EQ(overFolder.rfind("rename(", 0), 0u) << overFolder;
    EXPECT_TRUE(fs::is_directory(dir / "folder"));

    const std::string intoMissing = writeFileAtomically((dir / "missing" / "file.txt").string(), "text");
    EXPECT_EQ(intoMissing.rfind("open(" + (dir / "missing" / "file.txt.tmp-").string(), 0), 0u) << intoMissing;
    EXPECT_EQ(filesInDir(), 1u);
}
