#include "shell/gtk/download_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_folder.h"

namespace talvane::shell::gtk {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A download folder that holds the user's "report.txt" and, as
// "report (1).txt", a link to a file elsewhere: the finished download
// `from` takes "report (2).txt" and nothing of the user's changes.
void expect_moved_beside_the_users_files(const fs::path& from) {
  testing::TempFolder home;
  const fs::path folder = home.path() / "Downloads";
  fs::create_directories(folder);
  write_file(folder / "report.txt", "mine");
  write_file(home.path() / "elsewhere", "not in the folder");
  fs::create_symlink(home.path() / "elsewhere", folder / "report (1).txt");
  write_file(from, "from the page");

  const auto moved = move_into_place(from, folder.string(), "report.txt");

  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(*moved, (folder / "report (2).txt").string());
  EXPECT_EQ(read_file(folder / "report (2).txt"), "from the page");
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(read_file(folder / "report.txt"), "mine");
  EXPECT_TRUE(fs::is_symlink(folder / "report (1).txt"));
  EXPECT_EQ(read_file(home.path() / "elsewhere"), "not in the folder");
}

TEST(MoveIntoPlace, OnOneFileSystemRenamesToTheFirstFreeName) {
  testing::TempFolder unfinished;
  expect_moved_beside_the_users_files(unfinished.path() / "1");
}

TEST(MoveIntoPlace, AcrossFileSystemsCopiesToTheFirstFreeName) {
  struct stat shared_memory{}, temporary{};
  if (stat("/dev/shm", &shared_memory) != 0 ||
      stat(fs::temp_directory_path().c_str(), &temporary) != 0 ||
      shared_memory.st_dev == temporary.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  std::string unfinished = "/dev/shm/talvane-unfinished-XXXXXX";
  ASSERT_NE(mkdtemp(unfinished.data()), nullptr);
  expect_moved_beside_the_users_files(fs::path(unfinished) / "1");
  fs::remove_all(unfinished);
}

TEST(MoveIntoPlace, SaysWhyAndKeepsTheFileWhenTheFolderCannotBeMade) {
  testing::TempFolder home;
  write_file(home.path() / "a file", "");
  write_file(home.path() / "1", "from the page");
  const auto moved =
      move_into_place((home.path() / "1").string(), (home.path() / "a file" / "Downloads").string(),
                      "report.txt");
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().message.find("Downloads"), std::string::npos) << moved.error().message;
  EXPECT_EQ(read_file(home.path() / "1"), "from the page");
}

TEST(UnfinishedDownloads, RemovesOnlyTheFoldersThatNoRunningCopyHolds) {
  testing::TempFolder cache;
  const fs::path parent = cache.path() / "downloads";
  for (const char* name : {"stale", "held"}) {
    fs::create_directories(parent / name);
    write_file(parent / name / "1.wkdownload", "half a download");
  }
  const int held = open((parent / "held").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  auto first = UnfinishedDownloads::create(parent.string());
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_FALSE(fs::exists(parent / "stale"));
  EXPECT_EQ(read_file(parent / "held" / "1.wkdownload"), "half a download");
  const fs::path one = (*first)->new_path(), two = (*first)->new_path();
  EXPECT_NE(one, two);
  const fs::path own = one.parent_path();
  EXPECT_EQ(own.parent_path(), parent);
  EXPECT_EQ(two.parent_path(), own);
  write_file(one, "being written");

  // Another copy starting meanwhile leaves the running one's folder alone.
  auto second = UnfinishedDownloads::create(parent.string());
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(read_file(one), "being written");
  EXPECT_NE((*second)->new_path(), one);

  first = Error{"ended"};
  EXPECT_FALSE(fs::exists(own));
  close(held);
}

}  // namespace
}  // namespace talvane::shell::gtk
