#include "shell/gtk/download_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "shell/download_name.h"

namespace talvane::shell::gtk {
namespace {

constexpr long usual_name_limit = 255;

Error system_error(const std::string& what) {
  return Error{what + ": " + std::strerror(errno)};
}

Error every_name_taken(const std::string& name) {
  return Error{name + ": every numbered name is taken"};
}

std::vector<std::string> entries_of(int folder) {
  std::vector<std::string> names;
  const int listing = dup(folder);
  if (listing < 0) return names;
  DIR* directory = fdopendir(listing);
  if (!directory) {
    close(listing);
    return names;
  }
  rewinddir(directory);
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  return names;
}

// The engine leaves only files in a folder of unfinished downloads; what
// else is there stays, and so does the folder then.
void empty_folder(int folder) {
  for (const auto& name : entries_of(folder)) unlinkat(folder, name.c_str(), 0);
}

void remove_unlocked_folders(int parent) {
  for (const auto& name : entries_of(parent)) {
    const int folder =
        openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    if (flock(folder, LOCK_EX | LOCK_NB) == 0) {
      empty_folder(folder);
      unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    }
    close(folder);
  }
}

long name_limit(int folder) {
  const long limit = fpathconf(folder, _PC_NAME_MAX);
  return limit > 0 ? limit : usual_name_limit;
}

bool write_all(int file, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(file, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool copy_contents(int from, int to) {
  char buffer[1 << 16];
  while (true) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return fsync(to) == 0;
    if (!write_all(to, buffer, static_cast<std::size_t>(got))) return false;
  }
}

// Where the file systems differ, or the folder's cannot rename without
// replacing: the name is created, exclusively, and filled.
Result<std::string> copy_into_place(const std::string& from, int folder,
                                    const std::string& folder_path, const std::string& name,
                                    int first_number, std::size_t limit) {
  const int source = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (source < 0) return system_error("the finished download");
  for (int number = first_number; number < INT_MAX; ++number) {
    const std::string candidate = numbered_file_name(name, number, limit);
    const int target = openat(folder, candidate.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (target < 0 && errno == EEXIST) continue;
    if (target < 0) {
      Error failure = system_error(candidate);
      close(source);
      return failure;
    }
    bool saved = copy_contents(source, target);
    Error failure = system_error(candidate);
    if (close(target) != 0 && saved) {
      failure = system_error(candidate);
      saved = false;
    }
    close(source);
    if (!saved) {
      unlinkat(folder, candidate.c_str(), 0);
      return failure;
    }
    unlink(from.c_str());
    return folder_path + "/" + candidate;
  }
  close(source);
  return every_name_taken(name);
}

}  // namespace

Result<std::unique_ptr<UnfinishedDownloads>> UnfinishedDownloads::create(
    const std::string& parent) {
  if (g_mkdir_with_parents(parent.c_str(), 0700) != 0) return system_error(parent);
  const int parent_folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_folder < 0) return system_error(parent);
  // Held while folders are removed and this one is made and locked, so that
  // no copy starting at the same time takes the new folder for a stale one.
  if (flock(parent_folder, LOCK_EX) != 0) {
    Error failure = system_error(parent);
    close(parent_folder);
    return failure;
  }
  remove_unlocked_folders(parent_folder);
  std::string path = parent + "/XXXXXX";
  int folder = -1;
  if (mkdtemp(path.data())) {
    folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0 && flock(folder, LOCK_EX | LOCK_NB) != 0) {
      close(folder);
      folder = -1;
    }
  }
  Error failure = system_error(path);
  close(parent_folder);
  if (folder < 0) return failure;
  return std::unique_ptr<UnfinishedDownloads>(new UnfinishedDownloads(std::move(path), folder));
}

UnfinishedDownloads::UnfinishedDownloads(std::string path, int folder)
    : path_(std::move(path)), folder_(folder) {}

UnfinishedDownloads::~UnfinishedDownloads() {
  empty_folder(folder_);
  rmdir(path_.c_str());
  close(folder_);
}

std::string UnfinishedDownloads::new_path() {
  return path_ + "/" + std::to_string(++downloads_);
}

Result<std::string> move_into_place(const std::string& from, const std::string& folder,
                                    const std::string& name) {
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) return system_error(folder);
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return system_error(folder);
  const auto limit = static_cast<std::size_t>(name_limit(directory));
  Result<std::string> moved = every_name_taken(name);
  for (int number = 0; number < INT_MAX; ++number) {
    const std::string candidate = numbered_file_name(name, number, limit);
    if (renameat2(AT_FDCWD, from.c_str(), directory, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      moved = folder + "/" + candidate;
      break;
    }
    if (errno == EEXIST) continue;
    moved = errno == EXDEV || errno == EINVAL
                ? copy_into_place(from, directory, folder, name, number, limit)
                : system_error(candidate);
    break;
  }
  close(directory);
  return moved;
}

}  // namespace talvane::shell::gtk
