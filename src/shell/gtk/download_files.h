#pragma once

#include <memory>
#include <string>

#include "common/result.h"

namespace talvane::shell::gtk {

// This running copy's own folder for the files the engine is still
// writing: a new folder under `parent`, locked for as long as it exists, so
// that the engine never writes beside the user's files. Making one removes
// the folders under `parent` that no running copy holds locked: those of
// copies that ended while downloading.
class UnfinishedDownloads {
 public:
  static Result<std::unique_ptr<UnfinishedDownloads>> create(const std::string& parent);
  // Removes the folder and what is left in it.
  ~UnfinishedDownloads();
  UnfinishedDownloads(const UnfinishedDownloads&) = delete;
  UnfinishedDownloads& operator=(const UnfinishedDownloads&) = delete;

  // A path in the folder that no other download of this copy had.
  std::string new_path();

 private:
  UnfinishedDownloads(std::string path, int folder);

  std::string path_;
  int folder_;  // open, and holding the lock
  unsigned long downloads_ = 0;
};

// Moves the finished file `from` into `folder`, under the first numbered
// form of `name` that no file has there (nothing is replaced, no link is
// followed), shortened to what the folder's file system takes; the path it
// has now. Across file systems it is copied and flushed, then `from` is
// removed.
Result<std::string> move_into_place(const std::string& from, const std::string& folder,
                                    const std::string& name);

}  // namespace talvane::shell::gtk
