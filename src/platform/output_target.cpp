/*
 * Decides at start whether a named output can be written, and later writes it. Open sorts a path
 * by what stat finds: pipes and terminals are opened at once and kept as a descriptor, while other
 * accepted paths are only resolved and checked, to be replaced when Write is called. The presence
 * of stream_ tells the two kinds apart in the later methods. CheckOutputFolder applies the same
 * rules to a folder and the files meant for it.
 */
#include "platform/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/text_file.h"

namespace morvane {

namespace fs = std::filesystem;

namespace {

// Compares whole path parts: /proc and /proc/self match, /process does not.
bool InSystemFolder(const fs::path& path) {
  const std::string text = path.lexically_normal().string();
  for (const std::string root : {"/proc", "/sys", "/dev"})
    if (text.compare(0, root.size(), root) == 0 && (text.size() == root.size() || text[root.size()] == '/'))
      return true;
  return false;
}

// The absolute form of a path whose last part need not exist, its folder
// through the links that lead to it.
fs::path Canonical(const fs::path& path) {
  const fs::path absolute = fs::absolute(path).lexically_normal();
  std::error_code error;
  // Only the folder is resolved; the last part is kept as given, so a link in that place is not
  // followed here.
  const fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
  return error ? absolute : folder / absolute.filename();
}

// Whether path, or any link on the way from it to the file it names, lies in
// /proc, /sys or /dev.
bool LeadsThroughSystemFolders(const std::string& path) {
  fs::path current = fs::absolute(path);
  // The count bounds the walk, since links that form a cycle would otherwise never end it.
  for (int links = 0; links < 40; ++links) {
    // Both forms are tested because a link among the folders can lead into /proc without the
    // path's text showing it.
    if (InSystemFolder(current) || InSystemFolder(Canonical(current))) return true;
    std::error_code error;
    if (!fs::is_symlink(current, error)) return false;
    const fs::path target = fs::read_symlink(current, error);
    if (error) return false;
    // A relative link target counts from the folder that holds the link, not from the current
    // folder.
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return false;
}

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
  RaiseFileError("write", path, reason);
}

}  // namespace

OutputTarget OutputTarget::Open(const std::string& path) {
  if (path.empty()) Refuse(path, "The name is empty.");
  OutputTarget target;
  struct stat info {};
  // stat follows links, so the kind tested is that of the file at their end. When stat fails, as
  // for a file yet to be made, the checks after this block decide.
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) Refuse(path, "It is a folder.");
    if (S_ISBLK(info.st_mode)) Refuse(path, "It is a device.");
    if (S_ISSOCK(info.st_mode)) Refuse(path, "It is a socket.");
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
      // O_NONBLOCK: a FIFO without a reader is refused at once, not waited for.
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0 && errno == ENXIO) Refuse(path, "It is a FIFO that nobody reads.");
      if (fd < 0) Refuse(path, std::strerror(errno));
      target.stream_ = std::make_shared<OwnedDescriptor>(fd);
      // isatty needs an open descriptor, so a character device can be told from a terminal only
      // after the open.
      if (S_ISCHR(info.st_mode) && !isatty(fd)) Refuse(path, "It is a device.");
      // The flag served the open only. Left set, a write to a full pipe would fail with EAGAIN
      // instead of waiting, and Write would raise that as an error.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      struct stat stream {}, out {};
      fstat(fd, &stream);
      // Device and inode together identify the file, so standard output is recognised under
      // whatever path leads to it.
      if (fstat(STDOUT_FILENO, &out) == 0 && stream.st_dev == out.st_dev && stream.st_ino == out.st_ino)
        Refuse(path, "It is standard output, which carries the Report.");
      target.device_ = stream.st_dev;
      target.inode_ = stream.st_ino;
      target.path_ = fs::absolute(path).lexically_normal().string();
      return target;
    }
  }
  if (LeadsThroughSystemFolders(path)) Refuse(path, "It lies in /proc, /sys or /dev, where no file is written.");
  // IsFile resolves its argument by the same steps; the two must stay alike, as the resulting
  // strings are compared.
  target.path_ = Canonical(ReplacedPath(fs::absolute(path).string())).string();
  CheckReplaceable(target.path_);
  return target;
}

void OutputTarget::Write(const std::string& text) const {
  if (!stream_) {
    SaveText(path_, text);
    return;
  }
  size_t written = 0;
  while (written < text.size()) {
    // A pipe or terminal may take fewer bytes than offered; the loop goes on from the first byte
    // not yet written.
    const ssize_t n = write(stream_->Get(), text.data() + written, text.size() - written);
    // A signal came before anything was written, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseFileError("write", path_, errno);
    written += static_cast<size_t>(n);
  }
}

bool OutputTarget::SameAs(const OutputTarget& other) const {
  if (IsStream() != other.IsStream()) return false;
  // Streams are compared by device and inode because different paths may lead to the same one.
  return IsStream() ? device_ == other.device_ && inode_ == other.inode_ : path_ == other.path_;
}

bool OutputTarget::IsFile(const std::string& path) const {
  return !IsStream() && path_ == Canonical(ReplacedPath(fs::absolute(path).string())).string();
}

std::string CheckOutputFolder(const std::string& folder, const std::vector<std::string>& file_names) {
  if (folder.empty()) RaiseFileError("write into the folder", folder, "The name is empty.");
  if (LeadsThroughSystemFolders(folder))
    RaiseFileError("write into the folder", folder, "It lies in /proc, /sys or /dev, where no file is written.");
  const fs::path absolute = fs::absolute(folder).lexically_normal();
  std::error_code error;
  if (fs::exists(absolute, error)) {
    if (!fs::is_directory(absolute, error)) RaiseFileError("write into the folder", folder, "It is not a folder.");
    const fs::path canonical = fs::canonical(absolute, error);
    for (const std::string& name : file_names) CheckReplaceable((canonical / name).string());
    return canonical.string();
  }
  // Made when the files are written: the nearest folder that exists must
  // take a new entry of that name.
  fs::path missing = absolute;
  while (!fs::exists(missing.parent_path(), error) && missing.has_relative_path()) missing = missing.parent_path();
  // The loop climbs until the parent exists: for /a/b/c with only /a present, missing ends as
  // /a/b, and /a must be a folder.
  if (!fs::is_directory(missing.parent_path(), error))
    RaiseFileError("write into the folder", folder,
                   "\"" + ShownPath(missing.parent_path().string()) + "\" is not a folder.");
  CheckReplaceable(missing.string());
  return absolute.string();
}

}  // namespace morvane
