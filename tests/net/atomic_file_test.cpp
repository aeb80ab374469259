#include "Korvel/files/atomic_file.hpp"
#include "support/test_folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <functional>
#include <system_error>

#include <sys/stat.h>
#include <sys/xattr.h>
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
        {AtomicWriteStep::CreateTemporary, "open"}, {AtomicWriteStep::Write, "write"},
        {AtomicWriteStep::SyncFile, "fsync"},       {AtomicWriteStep::CloseFile, "close"},
        {AtomicWriteStep::Rename, "rename"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        std::ofstream(target, std::ios::binary) << "old";
        const AtomicWriteResult result = writeFileAtomically(target.string(), "new text", failingAt(c.step));
        EXPECT_EQ(result.status, AtomicWriteStatus::Failed);
        EXPECT_FALSE(result.replaced());
        EXPECT_EQ(result.failure.call, c.call) << result.failure.describe();
        EXPECT_EQ(result.failure.error, EIO) << result.failure.describe();
        EXPECT_EQ(fileBytes(target), "old");
        EXPECT_EQ(filesInDir(), 1u) << "a temporary file was left behind";
    }
}

TEST_F(AtomicFile, ReplacesTheFileWholeAndKeepsItsPermissions) {
    std::ofstream(target, std::ios::binary) << "a much longer old text than the new one";
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const uint64_t syncsBefore = atomicWriteSyncs();
    const AtomicWriteResult result = writeFileAtomically(target.string(), "new");
    EXPECT_EQ(result.status, AtomicWriteStatus::Written) << result.failure.describe();
    EXPECT_EQ(result.failure.describe(), "");
    EXPECT_EQ(atomicWriteSyncs() - syncsBefore, 2u) << "the file and its folder are really synced";
    EXPECT_EQ(fileBytes(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(filesInDir(), 1u);

    EXPECT_TRUE(writeFileAtomically((dir / "fresh.txt").string(), "").replaced()) << "an empty file is a file too";
    EXPECT_TRUE(fs::is_regular_file(dir / "fresh.txt"));
    EXPECT_EQ(fs::file_size(dir / "fresh.txt"), 0u);
}

TEST_F(AtomicFile, AFailedFolderSyncSaysTheFileIsReplacedButMayNotSurviveAPowerLoss) {
    std::ofstream(target, std::ios::binary) << "old";
    const AtomicWriteResult result =
        writeFileAtomically(target.string(), "new", failingAt(AtomicWriteStep::SyncFolder));
    EXPECT_EQ(result.status, AtomicWriteStatus::NotDurable);
    EXPECT_TRUE(result.replaced());
    EXPECT_EQ(result.failure.call, "fsync");
    EXPECT_EQ(result.failure.error, EIO);
    EXPECT_EQ(result.failure.path, dir.string());
    EXPECT_EQ(fileBytes(target), "new");
}

TEST_F(AtomicFile, ARealFailureNamesTheCall) {
    const AtomicWriteResult intoMissing = writeFileAtomically((dir / "missing" / "file.txt").string(), "text");
    EXPECT_EQ(intoMissing.status, AtomicWriteStatus::Failed);
    EXPECT_EQ(intoMissing.failure.call, "open");
    EXPECT_EQ(intoMissing.failure.error, ENOENT);
    EXPECT_EQ(intoMissing.failure.path.rfind((dir / "missing" / ".file.txt.tavi-").string(), 0), 0u)
        << intoMissing.failure.describe();
    EXPECT_EQ(filesInDir(), 0u);
}

// Refused before a byte is written: what is there stays as it is.
TEST_F(AtomicFile, RefusesWhatNoFileManagerWouldOverwrite) {
    fs::create_directory(dir / "folder");
    std::ofstream(dir / "folder" / "inside.txt") << "inside";
    std::ofstream(dir / "readonly.txt") << "keep";
    ASSERT_EQ(::chmod((dir / "readonly.txt").c_str(), 0444), 0);
    fs::create_directory_symlink("folder", dir / "to-folder");
    fs::create_symlink("missing/file.txt", dir / "dangling-into-nothing");
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    fs::create_symlink("readonly.txt", dir / "to-readonly");
    std::ofstream(dir / "linked.txt") << "two names";
    fs::create_hard_link(dir / "linked.txt", dir / "other-name.txt");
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
        // A new file would split it from its other name, which would keep the old text.
        {(dir / "other-name.txt").string(), AtomicWriteStatus::HardLinked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.name + "'");
        const AtomicWriteResult result = writeFileAtomically(c.name, "new");
        EXPECT_EQ(result.status, c.status) << result.failure.describe();
        EXPECT_FALSE(result.replaced());
        EXPECT_NE(result.failure.describe(), "");
        EXPECT_EQ(filesInDir(), 9u);
        EXPECT_TRUE(fs::is_symlink(dir / "to-folder"));
        EXPECT_EQ(fileBytes(dir / "folder" / "inside.txt"), "inside");
        EXPECT_EQ(fileBytes(dir / "readonly.txt"), "keep");
        EXPECT_EQ(fileBytes(dir / "linked.txt"), "two names");
    }
}

// The link stays a link and the file it points to is the one replaced, in its
// own folder; a dangling link into a folder that exists gets its file.
TEST_F(AtomicFile, WritesThroughSymbolicLinks) {
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real" / "file.txt") << "old";
    fs::create_symlink("real/file.txt", dir / "relative");
    fs::create_symlink(dir / "relative", dir / "chain");
    fs::create_symlink("real/new.txt", dir / "dangling");
    // Relative to the link's own folder, not the working directory nor the folder of the first link.
    fs::create_directory(dir / "links");
    fs::create_symlink("../real/file.txt", dir / "links" / "up");
    fs::create_symlink("links/up", dir / "via-links");
    const struct {
        const char* link;
        fs::path file;
    } cases[] = {
        {"relative", dir / "real" / "file.txt"},
        {"chain", dir / "real" / "file.txt"},
        {"dangling", dir / "real" / "new.txt"},
        {"links/up", dir / "real" / "file.txt"},
        {"via-links", dir / "real" / "file.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string text = std::string("through ") + c.link;
        const AtomicWriteResult result = writeFileAtomically((dir / c.link).string(), text);
        EXPECT_EQ(result.status, AtomicWriteStatus::Written) << result.failure.describe();
        EXPECT_EQ(fs::canonical(result.target), fs::canonical(c.file));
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
            if (step == AtomicWriteStep::CreateTemporary && fs::is_directory(name)) unnamed = true;
            if (step == AtomicWriteStep::SyncFile) entriesWhileWriting = filesInDir();
            if (step == AtomicWriteStep::Rename) atRename = fileBytes(name);
        });
    EXPECT_TRUE(result.replaced()) << result.failure.describe();
    if (unnamed) {
        EXPECT_EQ(entriesWhileWriting, 1u) << "a named temporary file while writing";
    }
    EXPECT_EQ(atRename, "new text");
    EXPECT_EQ(filesInDir(), 1u);

    // Without unnamed files: a named one, whole when it is renamed.
    const AtomicWriteFault noUnnamedFiles = [&](AtomicWriteStep step, const std::string& name) {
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
// target removes those of processes that are gone, beside the file really
// written, and nothing that only looks like one: a user's own file with a
// similar name, another target's, a live process's, another user's, or one
// with a second name.
TEST_F(AtomicFile, TheNextWriteRemovesOnlyStaleTemporaryFilesItMadeForItsTarget) {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    fs::create_directory(dir / "real");
    fs::create_symlink("real/model.bin", dir / "link.bin");
    const fs::path real = dir / "real";
    const fs::path stale[] = {real / (".model.bin.tavi-" + dead + "-0123456789ab")};
    const fs::path kept[] = {
        real / ("model.bin.tmp-" + dead + "-123"),           // the user's own, in a form users write
        real / "model.bin.tmp-2024",
        real / ("model.bin.tmp-" + dead + "-backup"),
        real / (".model.bin.tavi-" + dead + "-0123"),        // too short a suffix
        real / (".model.bin.tavi-" + dead + "-0123456789AB"),  // not as this program writes it
        real / (".other.bin.tavi-" + dead + "-0123456789ab"),
        real / (".model.bin.tavi-" + std::to_string(::getpid()) + "-0123456789ab"),  // a write under way
        dir / (".link.bin.tavi-" + dead + "-0123456789ab"),  // beside the link, named after it
        real / (".model.bin.tavi-" + dead + "-00000000000b"),  // hard-linked below
    };
    for (const fs::path& file : stale) std::ofstream(file) << "partial";
    for (const fs::path& file : kept) std::ofstream(file) << "partial";
    fs::create_hard_link(kept[std::size(kept) - 1], dir / "second-name");
    const AtomicWriteResult result = writeFileAtomically((dir / "link.bin").string(), "new");
    EXPECT_TRUE(result.replaced()) << result.failure.describe();
    for (const fs::path& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(fileBytes(real / "model.bin"), "new");
}

// Runs `write` in a child process that has dropped to another user, and
// returns its exit status; for a test run as root.
int asOtherUser(uid_t user, const std::function<int()>& write) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0) ::_exit(100);
        ::_exit(write());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

constexpr uid_t OTHER_USER = 65534;  // "nobody"

// A file this process may not write is refused as read-only, even where its
// folder would let a new file in: the owner's write bit is not the question.
TEST_F(AtomicFile, AFileThisProcessMayNotWriteIsRefusedInAWritableFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a file of another user";
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    std::ofstream(target) << "root's";
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    const int status = asOtherUser(OTHER_USER, [&] {
        const AtomicWriteResult result = writeFileAtomically(target.string(), "nobody's");
        return result.status == AtomicWriteStatus::ReadOnly && result.failure.call == "access" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fileBytes(target), "root's");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "the file changed its owner";
}

// The replacement is the same file to everyone but for its content: owner,
// group, permission bits and extended attributes; setuid and setgid go.
TEST_F(AtomicFile, TheReplacementKeepsOwnerModeAndExtendedAttributesButNotSetuid) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
    std::ofstream(target) << "old";
    ASSERT_EQ(::chown(target.c_str(), OTHER_USER, OTHER_USER), 0);
    ASSERT_EQ(::chmod(target.c_str(), 06750), 0);
    const bool attributes = ::setxattr(target.c_str(), "user.note", "kept", 4, 0) == 0;
    ASSERT_TRUE(writeFileAtomically(target.string(), "new").replaced());
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, OTHER_USER);
    EXPECT_EQ(info.st_gid, OTHER_USER);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_EQ(fileBytes(target), "new");
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(target.c_str(), "user.note", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
}
