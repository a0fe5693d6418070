// Replacing a file as one step that other writers, kills and power losses
// cannot tear, for the text files of text_file.h.
//
// The design:
// - Writers of one folder take turns by an advisory lock (flock) on the folder
//   itself, held from before the old file is read until the new one is in
//   place. Locking the folder rather than the file leaves no lock file behind
//   and needs no re-check after the file was renamed over, and the kernel drops
//   the lock when a writer dies.
// - The new content goes to an unnamed file in the folder (O_TMPFILE), which
//   vanishes with a writer that dies before the end. Once complete and on disk
//   it is linked under a temporary name and renamed over the file, so a reader
//   sees either the old file or the whole new one. A folder without O_TMPFILE
//   gets a named temporary file from the start.
// - Temporary names are ".<file name>.<writer's pid>.morvane-tmp". A writer that
//   dies while one exists leaves it behind; the next writer in the folder,
//   holding the lock, knows that nobody else can be writing one and removes it
//   (without the lock, only those whose writer is gone).
// - A symbolic link at the name is written through: the file at the end of its
//   chain of links is the one replaced, so the link stays and its target gets
//   the new content.
// - A file is replaced only if the effective user may write it and its folder.
//   Root passes every permission check of the kernel, so for root the mode bits
//   decide: writing needs a write bit set, as running a file needs an execute
//   bit. A replaced file keeps its mode (and, where allowed, owner and group);
//   a new one gets 0666 less the umask.
#pragma once

#include <csignal>

#include <sys/stat.h>

#include <cstddef>
#include <ostream>
#include <string>

namespace morvane {

// The steps of a replacement, in order. A test can stop the writer after any
// of them to see what a kill at that moment leaves.
enum class TReplacementStep {
  FolderLocked,
  TemporaryOpened,
  OldContentCopied,  // appends only
  NewContentWritten,
  Flushed,
  Linked,
  Renamed,
};

// Called after each step of every replacement in the process; nullptr for none.
void SetReplacementStepObserver(void (*observer)(TReplacementStep));
void ReportReplacementStep(TReplacementStep step);

// Empty when the effective user may write the file or folder (access_mode as
// access(2) takes it), else why not, as the rest of a sentence about it
// ("is read-only (mode 0444)."): for root the mode bits decide.
std::string WhyNotWritable(const std::string& path, const struct stat& info, int access_mode);

// The path as messages show it: control bytes escaped, and a very long one
// cut in the middle.
std::string ShownPath(const std::string& path);

// Raises EFileError "Cannot <action> file "<path>". <reason>", the path as
// ShownPath gives it.
[[noreturn]] void RaiseFileError(const std::string& action, const std::string& path, const std::string& reason);
[[noreturn]] void RaiseFileError(const std::string& action, const std::string& path, int error);

// The file a replacement of path replaces: the end of its chain of symbolic
// links (a relative link read from the link's own folder), which need not
// exist yet. A chain that loops or runs longer than the system allows gives
// path itself, whose replacement then fails with the system's reason.
std::string ReplacedPath(const std::string& path);

// Checks, before any work is done, what a replacement of path would find:
// the folder exists and may be written (a file is created there under the
// replacement's temporary name and removed), and the file, if it exists, is
// a regular one that may be written. Raises EFileError as the replacement
// would.
void CheckReplaceable(const std::string& path);

// A file descriptor, closed with its owner.
class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int fd = -1) : fd_(fd) {}
  ~OwnedDescriptor() { Close(); }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  // The result of close(2), or 0 when there was nothing to close.
  int Close();
  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Holds back SIGINT, SIGTERM, SIGHUP and SIGQUIT on this thread for its
// scope; one that arrived meanwhile takes effect when the scope ends.
class DeferredTermination {
 public:
  DeferredTermination() noexcept;
  ~DeferredTermination();
  DeferredTermination(const DeferredTermination&) = delete;
  DeferredTermination& operator=(const DeferredTermination&) = delete;

 private:
  sigset_t previous_;
};

class FileReplacement {
 public:
  // Takes the folder's lock of the file path leads to (ReplacedPath), saying
  // so on notices if another writer holds it for more than a second, removes
  // leftovers, checks that the file may be written and opens the temporary
  // file. Raises EFileError naming the file.
  FileReplacement(const std::string& path, std::ostream& notices);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The new content, written at the end of what was written before.
  int Descriptor() const { return fd_.Get(); }
  void Write(const char* data, size_t size);
  void Write(const std::string& text) { Write(text.data(), text.size()); }

  // Puts the new content in place of the file: mode, flush, link, close,
  // rename, flush of the folder. Until the rename the old file stays.
  void Commit();

  // The file replaced, ReplacedPath of the one given.
  const std::string& Path() const { return path_; }

 private:
  void LockFolder(std::ostream& notices);
  void RemoveLeftovers() const;
  void CheckWritable();
  void OpenTemporary();
  void LinkTemporary();

  std::string path_;
  std::string folder_;
  std::string temporary_name_;  // relative to the folder
  OwnedDescriptor folder_fd_;  // holds the lock while open
  OwnedDescriptor fd_;
  bool locked_ = false;
  bool temporary_named_ = false;  // an entry under temporary_name_ exists
  bool old_exists_ = false;
  struct stat old_info_ {};
};

}  // namespace morvane
