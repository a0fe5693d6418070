#include "platform/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/text_file.h"

namespace morvane {

namespace {

std::atomic<void (*)(TReplacementStep)> step_observer{nullptr};

constexpr char kTemporarySuffix[] = ".morvane-tmp";
constexpr auto kQuietWait = std::chrono::seconds(1);

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The writer's pid if name is one of our temporary names, else 0.
pid_t WriterOfTemporary(const std::string& name) {
  const size_t suffix_length = sizeof(kTemporarySuffix) - 1;
  if (name.size() <= suffix_length + 1 || name[0] != '.' ||
      name.compare(name.size() - suffix_length, suffix_length, kTemporarySuffix) != 0)
    return 0;
  const std::string stem = name.substr(0, name.size() - suffix_length);
  const size_t dot = stem.rfind('.');
  if (dot == 0 || dot + 1 == stem.size() || stem.find_first_not_of("0123456789", dot + 1) != std::string::npos) return 0;
  return static_cast<pid_t>(std::strtol(stem.c_str() + dot + 1, nullptr, 10));
}

bool ProcessIsGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

std::string OctalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::string WhyNotWritable(const std::string& path, const struct stat& info, int access_mode) {
  if (faccessat(AT_FDCWD, path.c_str(), access_mode, AT_EACCESS) != 0)
    return std::string("is not writable: ") + std::strerror(errno) + ".";
  if (geteuid() == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return "is read-only (mode " + OctalMode(info.st_mode) + ").";
  return "";
}

namespace {

std::string TemporaryNameFor(const std::string& path) {
  return "." + FileNameOf(path) + "." + std::to_string(getpid()) + kTemporarySuffix;
}

// Why a file cannot be written or replaced, for RaiseFileError; empty when
// it can, or when it does not exist (exists tells which).
std::string WhyNotReplaceable(const std::string& path, struct stat& info, bool& exists) {
  exists = stat(path.c_str(), &info) == 0;
  if (!exists) return errno == ENOENT ? "" : std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "It is not a regular file.";
  const std::string refusal = WhyNotWritable(path, info, W_OK);
  return refusal.empty() ? "" : "It " + refusal;
}

}  // namespace

std::string ReplacedPath(const std::string& path) {
  std::string current = path;
  for (int links = 0; links < 40; ++links) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4095) + 1, '\0');
    const ssize_t length = readlink(current.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) return path;
    target.resize(static_cast<size_t>(length));
    current = target.front() == '/' ? target : DirectoryOf(current) + "/" + target;
  }
  return path;
}

void CheckReplaceable(const std::string& given) {
  const std::string path = ReplacedPath(given);
  if (FileNameOf(path).empty()) RaiseFileError("write", path, "The name has no file name.");
  const std::string folder = DirectoryOf(path);
  struct stat folder_info {};
  if (stat(folder.c_str(), &folder_info) != 0) RaiseFileError("open the folder of", path, errno);
  if (!S_ISDIR(folder_info.st_mode)) RaiseFileError("open the folder of", path, ENOTDIR);
  const std::string folder_refusal = WhyNotWritable(folder, folder_info, W_OK | X_OK);
  if (!folder_refusal.empty()) RaiseFileError("write", path, "Its folder \"" + ShownPath(folder) + "\" " + folder_refusal);
  struct stat info {};
  bool exists = false;
  const std::string refusal = WhyNotReplaceable(path, info, exists);
  if (!refusal.empty()) RaiseFileError(exists ? "replace" : "read", path, refusal);
  // The folder may still refuse a new name (a full or read-only file system,
  // a name too long): the temporary name of a replacement is tried.
  const std::string probe = folder + "/" + TemporaryNameFor(path);
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) RaiseFileError("create a temporary file beside", path, errno);
  close(fd);
  unlink(probe.c_str());
}

void SetReplacementStepObserver(void (*observer)(TReplacementStep)) { step_observer = observer; }

void ReportReplacementStep(TReplacementStep step) {
  if (auto* observer = step_observer.load()) observer(step);
}

std::string ShownPath(const std::string& path) {
  constexpr size_t kShownLength = 240;
  if (path.size() <= kShownLength) return EscapeControlBytes(path);
  return EscapeControlBytes(path.substr(0, kShownLength / 2)) + "[... " + std::to_string(path.size() - kShownLength) +
         " characters ...]" + EscapeControlBytes(path.substr(path.size() - kShownLength / 2));
}

void RaiseFileError(const std::string& action, const std::string& path, const std::string& reason) {
  throw EFileError("Cannot " + action + " file \"" + ShownPath(path) + "\". " + reason, reason);
}

void RaiseFileError(const std::string& action, const std::string& path, int error) {
  RaiseFileError(action, path, std::strerror(error));
}

int OwnedDescriptor::Close() {
  if (fd_ < 0) return 0;
  const int result = close(fd_);
  fd_ = -1;
  return result;
}

FileReplacement::FileReplacement(const std::string& path, std::ostream& notices)
    : path_(ReplacedPath(path)), folder_(DirectoryOf(path_)), temporary_name_(TemporaryNameFor(path_)) {
  if (FileNameOf(path_).empty()) RaiseFileError("write", path_, "The name has no file name.");
  folder_fd_.Reset(open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd_) RaiseFileError("open the folder of", path_, errno);
  LockFolder(notices);
  ReportReplacementStep(TReplacementStep::FolderLocked);
  RemoveLeftovers();
  CheckWritable();
  OpenTemporary();
  ReportReplacementStep(TReplacementStep::TemporaryOpened);
}

FileReplacement::~FileReplacement() {
  fd_.Close();
  if (temporary_named_) unlinkat(folder_fd_.Get(), temporary_name_.c_str(), 0);
}

void FileReplacement::LockFolder(std::ostream& notices) {
  if (flock(folder_fd_.Get(), LOCK_EX | LOCK_NB) == 0) {
    locked_ = true;
    return;
  }
  if (errno != EWOULDBLOCK && errno != EINTR) {
    // NFS without lock support, for one; temporary files are then cleaned up
    // by their writers' pids alone.
    notices << "File locking is not available in folder \"" << folder_ << "\" (" << std::strerror(errno)
            << "); writing \"" << path_ << "\" without it." << std::endl;
    return;
  }
  // Another writer holds the lock: wait for it in the kernel, and say so from
  // a second thread once the wait has lasted a while.
  std::mutex mutex;
  std::condition_variable lock_taken;
  bool done = false;
  std::thread notice([&] {
    std::unique_lock<std::mutex> hold(mutex);
    if (!lock_taken.wait_for(hold, kQuietWait, [&] { return done; }))
      notices << "Waiting for another writer in folder \"" << folder_ << "\" to finish before writing \"" << path_
              << "\"." << std::endl;
  });
  int result = 0;
  while ((result = flock(folder_fd_.Get(), LOCK_EX)) != 0 && errno == EINTR) {
  }
  const int error = errno;
  {
    std::lock_guard<std::mutex> hold(mutex);
    done = true;
  }
  lock_taken.notify_one();
  notice.join();
  if (result != 0) RaiseFileError("lock the folder of", path_, error);
  locked_ = true;
}

void FileReplacement::RemoveLeftovers() const {
  const int scan_fd = openat(folder_fd_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan_fd < 0) return;
  DIR* folder = fdopendir(scan_fd);
  if (!folder) {
    close(scan_fd);
    return;
  }
  // Cleaning up is a courtesy: an entry that cannot be removed stays.
  while (const dirent* entry = readdir(folder)) {
    const pid_t writer = WriterOfTemporary(entry->d_name);
    if (writer > 0 && (locked_ || ProcessIsGone(writer))) unlinkat(folder_fd_.Get(), entry->d_name, 0);
  }
  closedir(folder);
}

void FileReplacement::CheckWritable() {
  struct stat folder_info {};
  if (fstat(folder_fd_.Get(), &folder_info) != 0) RaiseFileError("open the folder of", path_, errno);
  const std::string folder_refusal = WhyNotWritable(folder_, folder_info, W_OK | X_OK);
  if (!folder_refusal.empty()) RaiseFileError("write", path_, "Its folder \"" + ShownPath(folder_) + "\" " + folder_refusal);

  const std::string refusal = WhyNotReplaceable(path_, old_info_, old_exists_);
  if (!refusal.empty()) RaiseFileError(old_exists_ ? "replace" : "read", path_, refusal);
}

void FileReplacement::OpenTemporary() {
  // 0666: the kernel takes the umask off, as for any new file.
  fd_.Reset(openat(folder_fd_.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (fd_) return;
  // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    RaiseFileError("create a temporary file beside", path_, errno);
  fd_.Reset(openat(folder_fd_.Get(), temporary_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd_) RaiseFileError("create a temporary file beside", path_, errno);
  temporary_named_ = true;
}

void FileReplacement::Write(const char* data, size_t size) {
  size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd_.Get(), data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseFileError("write", path_, errno);
    }
    written += static_cast<size_t>(n);
  }
}

DeferredTermination::DeferredTermination() noexcept {
  sigset_t termination;
  sigemptyset(&termination);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&termination, signal);
  pthread_sigmask(SIG_BLOCK, &termination, &previous_);
}

DeferredTermination::~DeferredTermination() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void FileReplacement::LinkTemporary() {
  // Linking an unnamed file by its descriptor needs /proc, or else the
  // privilege that AT_EMPTY_PATH asks for.
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd_.Get());
  if (linkat(AT_FDCWD, by_descriptor.c_str(), folder_fd_.Get(), temporary_name_.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
      linkat(fd_.Get(), "", folder_fd_.Get(), temporary_name_.c_str(), AT_EMPTY_PATH) != 0)
    RaiseFileError("create a temporary file beside", path_, errno);
  temporary_named_ = true;
}

void FileReplacement::Commit() {
  ReportReplacementStep(TReplacementStep::NewContentWritten);
  if (old_exists_) {
    if (old_info_.st_uid != geteuid() || old_info_.st_gid != getegid()) {
      if (fchown(fd_.Get(), old_info_.st_uid, old_info_.st_gid) != 0) {
        // Only root may give a file away; otherwise the new file is the
        // writer's own, as after any editor's save.
      }
    }
    // After the owner: a change of owner clears the set-id bits.
    if (fchmod(fd_.Get(), old_info_.st_mode & 07777) != 0) RaiseFileError("set the mode of", path_, errno);
  }
  if (fsync(fd_.Get()) != 0) RaiseFileError("flush", path_, errno);
  ReportReplacementStep(TReplacementStep::Flushed);
  // From the link to the rename the new content has a name of its own: an
  // interrupt or termination asked for then takes effect after the rename, so
  // it leaves the old file or the new one, and no temporary name.
  const DeferredTermination deferred;
  if (!temporary_named_) LinkTemporary();
  ReportReplacementStep(TReplacementStep::Linked);
  if (fd_.Close() != 0) RaiseFileError("write", path_, errno);
  if (renameat(folder_fd_.Get(), temporary_name_.c_str(), folder_fd_.Get(), FileNameOf(path_).c_str()) != 0)
    RaiseFileError("replace", path_, errno);
  temporary_named_ = false;
  ReportReplacementStep(TReplacementStep::Renamed);
  // The rename itself reaches the disk only with the folder.
  if (fsync(folder_fd_.Get()) != 0) RaiseFileError("flush the folder of", path_, errno);
}

}  // namespace morvane
