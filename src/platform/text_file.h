// Whole-file text load and save, and file deletion, for the result files.
#pragma once

#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors.h"

namespace morvane {

// A file that could not be read or written; the message names the file.
class EFileError : public Exception {
 public:
  explicit EFileError(const std::string& message, std::string reason = "")
      : Exception(message), reason_(std::move(reason)) {}
  // What is wrong, without the file's name ("It is a folder.").
  const std::string& Reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};

bool FileExists(const std::string& path);

// The most a reader of records, result files and saved cases takes in.
inline constexpr size_t kMaxReadBytes = size_t{256} << 20;

// The whole content of a regular file of at most max_bytes. A folder, a FIFO
// (never waited on), a device, a socket or a larger file is refused with
// EFileError saying what it is.
std::string ReadRegularFile(const std::string& path, size_t max_bytes = kMaxReadBytes);
// Deletes the file if it can; failures are ignored.
void DeleteFileQuietly(const std::string& path);

// The file's lines; lines may end in CR LF, CR or LF. A line break at the very
// end does not start another line, an empty line before it is kept.
std::vector<std::string> LoadLines(const std::string& path);
// The same split of a text in memory; the views point into text.
std::vector<std::string_view> SplitLines(std::string_view text);

// Replaces the file's content by the lines, each followed by CR LF. The new text
// goes to a temporary file in the same directory, is flushed to disk and then
// renamed over the old name, so a failure at any point leaves the old file as
// it was; a symbolic link at the name is written through, its target replaced.
// A file or folder the user may not write is refused (file_replacement.h).
void SaveLines(const std::string& path, const std::vector<std::string>& lines);
// The same for a text as it is.
void SaveText(const std::string& path, const std::string& text);

// Adds the lines, each followed by CR LF, at the end of the file, creating it
// if it is missing. The earlier content is copied byte for byte in bounded
// memory, whatever its size and line ends; only a last line without a line end
// gets CR LF, so that the new lines start on a line of their own. Replaces the
// file like SaveLines, so concurrent appends from other processes all land, and
// a kill or a failure at any moment leaves the old file or the old file plus
// all the lines. A writer kept waiting by another one for more than a second
// says so on notices. Raises EFileError naming the file.
void AppendLines(const std::string& path, const std::vector<std::string>& lines,
                 std::ostream& notices = std::cerr);

}  // namespace morvane
