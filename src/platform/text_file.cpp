#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace morvane {

namespace {

[[noreturn]] void RaiseFileError(const std::string& action, const std::string& path, int error) {
  throw EFileError("Cannot " + action + " file \"" + path + "\". " + std::strerror(error));
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void WriteAll(int fd, const std::string& text, const std::string& path) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseFileError("write", path, errno);
    }
    written += static_cast<size_t>(n);
  }
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void DeleteFileQuietly(const std::string& path) { unlink(path.c_str()); }

std::vector<std::string> LoadLines(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) RaiseFileError("open", path, errno);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) RaiseFileError("read", path, errno);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

void SaveLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  SaveText(path, text);
}

void SaveText(const std::string& path, const std::string& text) {
  std::string temporary = DirectoryOf(path) + "/.morvane-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) RaiseFileError("create a temporary file for", path, errno);
  bool fd_open = true;
  try {
    WriteAll(fd, text, path);
    // Keep the permissions of the file being replaced; a new file gets the
    // usual ones.
    struct stat old_info {};
    const mode_t mode = stat(path.c_str(), &old_info) == 0 ? (old_info.st_mode & 07777) : 0644;
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0) RaiseFileError("write", path, errno);
    fd_open = false;
    if (close(fd) != 0) RaiseFileError("write", path, errno);
  } catch (...) {
    if (fd_open) close(fd);
    unlink(temporary.c_str());
    throw;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    RaiseFileError("replace", path, error);
  }
  // Make the rename itself durable.
  const int directory = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
}

}  // namespace morvane
