/*
 * Exercises writeFileAtomically on a real file system and checks what the caller and the disk are
 * left with after a success, a refusal or a failure. Each test gets a new folder from the fixture,
 * sets up files and links there, and compares the returned status and message with the bytes and
 * the number of entries found afterwards. A callback passed as the third argument is told the step
 * and a name: throwing from it stands in for a failing call, while one that just records lets a
 * test look at the folder in the middle of a write.
 */
#include "Korvel/files/atomic_file.hpp"
#include "support/test_folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class AtomicFile : public testing::Test {
protected:
    const TestFolder folder{"atomic_file"};
    // Refers to the path held by folder, and target is built from it, so the three members must
    // stay declared in this order.
    const fs::path& dir = folder.path();
    fs::path target = dir / "target.txt";

    // Counts direct entries of any kind, so a folder or a link adds one but its contents add none;
    // a temporary file left behind shows as one too many.
    size_t filesInDir() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
        return count;
    }
};

// Makes the given step fail as the real call would with EIO.
AtomicWriteFault failingAt(AtomicWriteStep failing) {
    // Captured by value because the callback outlives this function's parameter.
    return [failing](AtomicWriteStep step, const std::string&) {
        // For other steps the callback returns and the real call goes ahead. The generic category
        // gives EIO the text "Input/output error" that the tests look for in the message.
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
        // The unnamed stream closes at the end of the statement, so the text has reached the file
        // before the write under test; opening truncates, so each round starts from the same
        // "old".
        std::ofstream(target, std::ios::binary) << "old";
        const AtomicWriteResult result = writeFileAtomically(target.string(), "new text", failingAt(c.step));
        EXPECT_EQ(result.status, AtomicWriteStatus::Failed);
        EXPECT_FALSE(result.replaced());
        // rfind with position 0 can match only at the start, so 0 means the message begins with
        // the failing call and npos that it does not.
        EXPECT_EQ(result.message.rfind(c.call, 0), 0u) << result.message;
        EXPECT_NE(result.message.find("Input/output error"), std::string::npos) << result.message;
        EXPECT_EQ(fileBytes(target), "old");
        EXPECT_EQ(filesInDir(), 1u) << "a temporary file was left behind";
    }
}

TEST_F(AtomicFile, ReplacesTheFileWholeAndKeepsItsPermissions) {
    // Longer than the new text, so that overwriting in place without truncating would leave a tail
    // of the old one.
    std::ofstream(target, std::ios::binary) << "a much longer old text than the new one";
    // These bits differ from what a new file gets under a usual umask, 0644 for 022, so a
    // replacement that does not carry them over is noticed.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    // The counter may already have been raised by earlier tests in this process, so just the
    // difference counts.
    const uint64_t syncsBefore = atomicWriteSyncs();
    const AtomicWriteResult result = writeFileAtomically(target.string(), "new");
    EXPECT_EQ(result.status, AtomicWriteStatus::Written) << result.message;
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(atomicWriteSyncs() - syncsBefore, 2u) << "the file and its folder are really synced";
    EXPECT_EQ(fileBytes(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(filesInDir(), 1u);

    EXPECT_TRUE(writeFileAtomically((dir / "fresh.txt").string(), "").replaced()) << "an empty file is a file too";
    EXPECT_TRUE(fs::is_regular_file(dir / "fresh.txt"));
    EXPECT_EQ(fs::file_size(dir / "fresh.txt"), 0u);
}

// This step comes after the rename, so the new text is already in place and Failed would be wrong:
// replaced() stays true and the message adds "after the rename".
TEST_F(AtomicFile, AFailedFolderSyncSaysTheFileIsReplacedButMayNotSurviveAPowerLoss) {
    std::ofstream(target, std::ios::binary) << "old";
    const AtomicWriteResult result =
        writeFileAtomically(target.string(), "new", failingAt(AtomicWriteStep::SyncFolder));
    EXPECT_EQ(result.status, AtomicWriteStatus::NotDurable);
    EXPECT_TRUE(result.replaced());
    EXPECT_EQ(result.message, "fsync(" + dir.string() + ") failed: Input/output error after the rename");
    EXPECT_EQ(fileBytes(target), "new");
}

TEST_F(AtomicFile, ARealFailureNamesTheCall) {
    // No fault is injected: the parent folder does not exist, so opening the temporary file fails
    // by itself.
    const AtomicWriteResult intoMissing = writeFileAtomically((dir / "missing" / "file.txt").string(), "text");
    EXPECT_EQ(intoMissing.status, AtomicWriteStatus::Failed);
    EXPECT_EQ(intoMissing.message.rfind("open(" + (dir / "missing" / "file.txt.tmp-").string(), 0), 0u)
        << intoMissing.message;
    EXPECT_EQ(filesInDir(), 0u);
}

// Refused before a byte is written: what is there stays as it is.
TEST_F(AtomicFile, RefusesWhatNoFileManagerWouldOverwrite) {
    fs::create_directory(dir / "folder");
    std::ofstream(dir / "folder" / "inside.txt") << "inside";
    std::ofstream(dir / "readonly.txt") << "keep";
    // A rename needs write permission on the folder, not on the file it replaces, so a read-only
    // file survives only if the function looks at it and refuses.
    ASSERT_EQ(::chmod((dir / "readonly.txt").c_str(), 0444), 0);
    fs::create_directory_symlink("folder", dir / "to-folder");
    fs::create_symlink("missing/file.txt", dir / "dangling-into-nothing");
    fs::create_symlink("loop-b", dir / "loop-a");
    // loop-a leads to loop-b and back, so following it ends at no file; it is expected to be
    // reported like a dangling link.
    fs::create_symlink("loop-a", dir / "loop-b");
    fs::create_symlink("readonly.txt", dir / "to-readonly");
    // The form of the name decides before what it leads to: "folder" is NotAFile but "folder/" is
    // BadName, and "new.txt/" is BadName although nothing exists there.
    const struct {
        std::string name;
        AtomicWriteStatus status;
    } cases[] = {
        {"", AtomicWriteStatus::BadName},
        {".", AtomicWriteStatus::BadName},
        {(dir / ".").string(), AtomicWriteStatus::BadName},
        {(dir / "..").string(), AtomicWriteStatus::BadName},
        {(dir / "folder").string() + "/", AtomicWriteStatus::BadName},
        {(dir / "new.txt").string() + "/", AtomicWriteStatus::BadName},
        {(dir / "folder").string(), AtomicWriteStatus::NotAFile},
        {(dir / "to-folder").string(), AtomicWriteStatus::NotAFile},
        {(dir / "readonly.txt").string(), AtomicWriteStatus::ReadOnly},
        {(dir / "to-readonly").string(), AtomicWriteStatus::ReadOnly},
        {(dir / "dangling-into-nothing").string(), AtomicWriteStatus::DanglingLink},
        {(dir / "loop-a").string(), AtomicWriteStatus::DanglingLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.name + "'");
        const AtomicWriteResult result = writeFileAtomically(c.name, "new");
        EXPECT_EQ(result.status, c.status) << result.message;
        EXPECT_FALSE(result.replaced());
        EXPECT_NE(result.message, "");
        // The seven are folder, readonly.txt, to-folder, dangling-into-nothing, loop-a, loop-b and
        // to-readonly; inside.txt lies one level down and is not counted.
        EXPECT_EQ(filesInDir(), 7u);
        EXPECT_TRUE(fs::is_symlink(dir / "to-folder"));
        EXPECT_EQ(fileBytes(dir / "folder" / "inside.txt"), "inside");
        EXPECT_EQ(fileBytes(dir / "readonly.txt"), "keep");
    }
}

// The link stays a link and the file it points to is the one replaced, in its
// own folder; a dangling link into a folder that exists gets its file.
TEST_F(AtomicFile, WritesThroughSymbolicLinks) {
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real" / "file.txt") << "old";
    // A relative link is resolved from the folder that holds it, not from the working directory;
    // chain then adds a second hop through this one.
    fs::create_symlink("real/file.txt", dir / "relative");
    fs::create_symlink(dir / "relative", dir / "chain");
    fs::create_symlink("real/new.txt", dir / "dangling");
    const struct {
        const char* link;
        fs::path file;
    } cases[] = {
        {"relative", dir / "real" / "file.txt"},
        {"chain", dir / "real" / "file.txt"},
        {"dangling", dir / "real" / "new.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // relative and chain lead to the same file, so the link's name in the text tells this
        // round's write from the one before.
        const std::string text = std::string("through ") + c.link;
        const AtomicWriteResult result = writeFileAtomically((dir / c.link).string(), text);
        EXPECT_EQ(result.status, AtomicWriteStatus::Written) << result.message;
        // Both sides are resolved, so the comparison holds even if the test folder is itself
        // reached through a link; the dangling case has a file to resolve only after the write.
        EXPECT_EQ(fs::canonical(result.target), fs::canonical(c.file));
        // Renaming onto the link's own path would have turned it into a regular file.
        EXPECT_TRUE(fs::is_symlink(dir / c.link));
        EXPECT_EQ(fileBytes(c.file), text);
        EXPECT_EQ(fileBytes(dir / c.link), text);
    }
    size_t inReal = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "real")) ++inReal;
    EXPECT_EQ(inReal, 2u) << "no temporary file beside the real file";
}

// While the content is written no named temporary exists where the file
// system has unnamed ones; where it has not, the named one is whole at the
// rename and gone after it.
TEST_F(AtomicFile, TheTemporaryFileHasANameOnlyForTheRename) {
    std::ofstream(target, std::ios::binary) << "old";
    bool unnamed = false;
    size_t entriesWhileWriting = 0;
    std::string atRename;
    const AtomicWriteResult result =
        writeFileAtomically(target.string(), "new text", [&](AtomicWriteStep step, const std::string& name) {
            // A folder passed as the name at this step means the temporary is to be made unnamed
            // inside it; a named temporary comes with its own path.
            if (step == AtomicWriteStep::CreateTemporary && fs::is_directory(name)) unnamed = true;
            // By the sync the content is written but not yet renamed, so the count is 1 for target
            // alone and 2 with a named temporary beside it.
            if (step == AtomicWriteStep::SyncFile) entriesWhileWriting = filesInDir();
            if (step == AtomicWriteStep::Rename) atRename = fileBytes(name);
        });
    EXPECT_TRUE(result.replaced()) << result.message;
    if (unnamed) {
        EXPECT_EQ(entriesWhileWriting, 1u) << "a named temporary file while writing";
    }
    EXPECT_EQ(atRename, "new text");
    EXPECT_EQ(filesInDir(), 1u);

    // Without unnamed files: a named one, whole when it is renamed.
    const AtomicWriteFault noUnnamedFiles = [&](AtomicWriteStep step, const std::string& name) {
        // Only the unnamed attempt is refused; an attempt with a file's path passes, so the write
        // has to fall back to it and still succeed.
        if (step == AtomicWriteStep::CreateTemporary && fs::is_directory(name))
            throw std::system_error(EOPNOTSUPP, std::generic_category());
        if (step == AtomicWriteStep::SyncFile) entriesWhileWriting = filesInDir();
        if (step == AtomicWriteStep::Rename) atRename = fileBytes(name);
    };
    EXPECT_TRUE(writeFileAtomically(target.string(), "named", noUnnamedFiles).replaced());
    EXPECT_EQ(entriesWhileWriting, 2u);
    EXPECT_EQ(atRename, "named");
    EXPECT_EQ(fileBytes(target), "named");
    EXPECT_EQ(filesInDir(), 1u);
}

// A write killed midway leaves its temporary file; the next write of the same
// target removes those of processes that are gone, and nothing else.
TEST_F(AtomicFile, TheNextWriteRemovesStaleTemporaryFilesOfItsTarget) {
    const pid_t gone = ::fork();
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // copied from the test program.
    if (gone == 0) ::_exit(0);
    // fork gives -1 on failure, and waitpid with -1 would wait for any child.
    ASSERT_GT(gone, 0);
    // Until it is reaped, an ended child still holds its process id and would look alive.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string stale[] = {"target.txt.tmp-" + std::to_string(gone) + "-123", "target.txt.tmp-4004123"};
    // The first carries the id of this running process, the second belongs to another target, and
    // the third has no number after "tmp-".
    const std::string kept[] = {"target.txt.tmp-" + std::to_string(::getpid()) + "-5",
                                "other.txt.tmp-" + std::to_string(gone) + "-7", "target.txt.tmp-notes"};
    for (const std::string& name : stale) std::ofstream(dir / name) << "partial";
    for (const std::string& name : kept) std::ofstream(dir / name) << "partial";
    EXPECT_TRUE(writeFileAtomically(target.string(), "new").replaced());
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_EQ(fileBytes(target), "new");
}
