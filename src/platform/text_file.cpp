/*
 * Loads and rewrites whole files. Reading pulls all bytes into memory first and, for lines, cuts
 * them up with SplitLines. Both ways of writing, SaveText and AppendLines, hand the complete new
 * content to a FileReplacement and finish with Commit, so an append is a copy of the old content
 * followed by the new lines, not a write into the existing file.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/file_replacement.h"

namespace morvane {

namespace {

// copy_file_range keeps the copy inside the kernel (a reflink where the file
// system has them); these bound one call and the user-space fallback.
constexpr size_t kKernelCopyChunk = size_t{16} << 20;
constexpr size_t kCopyBufferSize = size_t{1} << 20;

std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Copies the rest of from to the end of the new content; returns the last byte
// of from, or -1 if it is empty.
int CopyToEnd(int from, FileReplacement& to) {
  // Counts the bytes moved by either method. As from is read from its beginning, this is also the
  // offset just past its last byte.
  off_t copied = 0;
  bool in_kernel = true;
  std::vector<char> buffer;
  for (;;) {
    ssize_t n = 0;
    if (in_kernel) {
      // Null offsets make the call use and advance the descriptors' own positions, so the fallback
      // can take over in the middle of a copy.
      n = copy_file_range(from, nullptr, to.Descriptor(), nullptr, kKernelCopyChunk, 0);
      // These errors say that the kernel cannot copy between these two files, for example EXDEV
      // across file systems, so the loop changes to read and Write for the rest.
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
        in_kernel = false;  // both offsets are where the kernel left them
        buffer.resize(kCopyBufferSize);
        continue;
      }
      if (n < 0 && errno != EINTR) RaiseFileError("append to", to.Path(), errno);
    } else {
      n = read(from, buffer.data(), buffer.size());
      if (n < 0 && errno != EINTR) RaiseFileError("read", to.Path(), errno);
      if (n > 0) to.Write(buffer.data(), static_cast<size_t>(n));
    }
    // Zero is the end of the file in both modes. An interrupted call leaves n at -1, which passes
    // both tests and repeats the loop.
    if (n == 0) break;
    if (n > 0) copied += n;
  }
  if (copied == 0) return -1;
  unsigned char last = 0;
  // pread takes an absolute position: after 10 copied bytes it fetches the one at offset 9.
  if (pread(from, &last, 1, copied - 1) != 1) RaiseFileError("read", to.Path(), errno);
  return last;
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file counts and a dangling one does not.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void DeleteFileQuietly(const std::string& path) { unlink(path.c_str()); }

std::string ReadRegularFile(const std::string& path, size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer.
  OwnedDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) RaiseFileError("read", path, errno);
  struct stat info {};
  // Asks the open descriptor, not the path, so the checks apply to the very file that is read even
  // if the name is replaced meanwhile.
  if (fstat(file.Get(), &info) != 0) RaiseFileError("read", path, errno);
  if (S_ISDIR(info.st_mode)) RaiseFileError("read", path, "It is a folder.");
  if (S_ISFIFO(info.st_mode)) RaiseFileError("read", path, "It is a FIFO, not a file.");
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) RaiseFileError("read", path, "It is a device, not a file.");
  if (!S_ISREG(info.st_mode)) RaiseFileError("read", path, "It is not a regular file.");
  const auto too_large = [&] {
    RaiseFileError("read", path, "It is larger than the " + std::to_string(max_bytes >> 20) + " MiB this program reads.");
  };
  if (static_cast<uint64_t>(info.st_size) > max_bytes) too_large();
  fcntl(file.Get(), F_SETFL, fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
  std::string text(static_cast<size_t>(info.st_size), '\0');
  size_t filled = 0;
  for (;;) {
    // A full buffer does not prove the end of the file, so it grows until read returns 0. The cap
    // of max_bytes + 1 leaves room for one byte too many, which is how a file that has outgrown
    // the limit is noticed.
    if (filled == text.size()) {
      if (text.size() > max_bytes) too_large();  // it grew while read
      text.resize(std::min(max_bytes + 1, text.size() + 65536));
    }
    const ssize_t n = read(file.Get(), text.data() + filled, text.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseFileError("read", path, errno);
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  text.resize(filled);
  return text;
}

std::vector<std::string> LoadLines(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) RaiseFileError("open", path, errno);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) RaiseFileError("read", path, errno);
  std::vector<std::string> lines;
  // The views point into text, so each line is copied before text goes away.
  for (const std::string_view line : SplitLines(text)) lines.emplace_back(line);
  return lines;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // Takes CR LF as one line end: "a\r\n\nb" gives "a", "" and "b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

void SaveLines(const std::string& path, const std::vector<std::string>& lines) {
  SaveText(path, JoinedLines(lines));
}

void SaveText(const std::string& path, const std::string& text) {
  FileReplacement replacement(path, std::cerr);
  replacement.Write(text);
  replacement.Commit();
}

void AppendLines(const std::string& path, const std::vector<std::string>& lines, std::ostream& notices) {
  // Comes before the old file is opened: concurrent appends can all land only if the content is
  // read once this writer has its turn.
  FileReplacement replacement(path, notices);
  std::string text;
  // O_NONBLOCK: never hang on a FIFO put at the name; the replacement has
  // refused anything but a regular file already.
  OwnedDescriptor old_file(open(replacement.Path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (old_file) {
    const int last = CopyToEnd(old_file.Get(), replacement);
    // An empty old file returns -1 and needs no line end. Old content "a" plus the line "b"
    // becomes "a\r\nb\r\n".
    if (last >= 0 && last != '\r' && last != '\n') text = "\r\n";
  } else if (errno != ENOENT) {
    RaiseFileError("read", replacement.Path(), errno);
  }
  ReportReplacementStep(TReplacementStep::OldContentCopied);
  text += JoinedLines(lines);
  replacement.Write(text);
  replacement.Commit();
}

}  // namespace morvane
