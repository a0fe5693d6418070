// The files a user names for the program to write beside its result files
// (the JSON and CSV records, the charts), checked when the program starts so
// that a run is never wasted on a file that cannot be written, and resolved
// then, so that nothing done later (a change of folder) moves them.
//
// A target is a regular file, or a new one, written by replacement
// (file_replacement.h: through symbolic links, never torn), or a pipe or a
// terminal, opened at start and written once as a stream. Anything else is
// refused: a folder, a device, a socket, a FIFO nobody reads, and any file
// reached through /proc, /sys or /dev (such as /dev/stdout leading to the
// file standard output was sent to), which the program may be writing by
// other means or which is no file at all.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/file_replacement.h"
#include "platform/text_file.h"

namespace morvane {

class OutputTarget {
 public:
  // Checks path and, for a stream, opens it. Raises EFileError saying what
  // path is and why it cannot be written (standard output included: it
  // carries the Report).
  static OutputTarget Open(const std::string& path);

  // Absolute: the file a replacement replaces, or the path of the stream.
  const std::string& Path() const noexcept { return path_; }
  bool IsStream() const noexcept { return stream_ != nullptr; }
  // Replaces the file's content by text, or writes text to the stream.
  // Raises EFileError.
  void Write(const std::string& text) const;
  // Whether both name the same file or the same stream.
  bool SameAs(const OutputTarget& other) const;
  // Whether a replacement of path would replace this target's file.
  bool IsFile(const std::string& path) const;

 private:
  std::string path_;
  std::shared_ptr<OwnedDescriptor> stream_;
  dev_t device_ = 0;  // of the stream
  ino_t inode_ = 0;
};

// Checks a folder that files named file_names are to be written to: it
// exists, or can be made in the nearest folder that does; the files that
// exist there are regular ones that may be replaced. Returns the folder,
// absolute. Raises EFileError.
std::string CheckOutputFolder(const std::string& folder, const std::vector<std::string>& file_names);

}  // namespace morvane
