/*
 * Checks a folder's listing on files made on disk, and the absolute path a typed name stands for
 * against the process's current directory.
 */
#include "studio/actions/file_chooser.hpp"
#include "support/test_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(FileChooser, ListsFoldersFirstThenFilesByNameWithoutHiddenOnes) {
    TestFolder folder("file_chooser_list");
    // Made in reverse order, so a listing that merely kept the order of creation would not match.
    for (const char* name : {"b.txt", "a.txt", ".hidden"}) std::ofstream(folder.path() / name) << "x";
    for (const char* name : {"zeta", "alpha", ".git"}) std::filesystem::create_directory(folder.path() / name);
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(listFolder(folder.path(), entries));
    std::vector<std::string> shown;
    for (const FolderEntry& entry : entries) shown.push_back(entry.name + (entry.isFolder ? "/" : ""));
    EXPECT_EQ(shown, (std::vector<std::string>{"alpha/", "zeta/", "a.txt", "b.txt"}));
    // The vector still holds four entries here, so the empty check below shows that a failed
    // listing drops the earlier result.
    EXPECT_FALSE(listFolder(folder.path() / "missing", entries));
    EXPECT_TRUE(entries.empty());
}

TEST(FileChooser, AFieldShowsWhereARelativeNamePoints) {
    const std::filesystem::path here = std::filesystem::current_path();
    EXPECT_EQ(pointedPath("dataset.txt"), (here / "dataset.txt").string());
    EXPECT_EQ(pointedPath("a/../b/./m.bin"), (here / "b/m.bin").string());
    EXPECT_EQ(pointedPath("/abs/x.txt"), "/abs/x.txt");
}

}  // namespace
