/*
 * Has a child process open a shared library and describe its contestants in a message, which the
 * parent checks before anything enters the registry. DescribeLibrary writes and
 * ReadContestantLibrary reads the same sequence: a refusal text and, when that is empty, a count
 * and four fields per contestant. The two must change together. LoadContestantLibrary appends only
 * after the whole list has passed, so a bad last entry leaves the registry as it was.
 */
#include "harness/contestant_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "harness/isolated_run.h"
#include "harness/loaded_call.h"
#include "platform/errors.h"
#include "platform/file_replacement.h"

namespace morvane {

namespace {

// The most contestants one library may offer; more is taken for garbage.
constexpr uint32_t kMaxContestantsPerLibrary = 1000;

// What the child found, or why it refused; runs in the child.
ChildMessage DescribeLibrary(const std::string& path) {
  ChildMessage message;
  BeginLoadingInChild();
  // RTLD_NOW resolves the library's undefined functions here, so a missing one becomes a refusal
  // with dlerror's text instead of a failure in a later call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    message.PutText(std::string("not a shared object that can be loaded (") + dlerror() + ")");
    return message;
  }
  const auto entry = reinterpret_cast<morvane_entry>(dlsym(library, MORVANE_ENTRY_NAME));
  if (!entry) {
    message.PutText("exports no function " MORVANE_ENTRY_NAME);
    return message;
  }
  const morvane_contestant_list* list = CallLibraryEntry(entry);
  // The version is compared before count and contestants are looked at, because a list built for
  // another version need not have those fields in the same place.
  if (!list) {
    message.PutText(MORVANE_ENTRY_NAME " returned no list");
  } else if (list->abi_version != MORVANE_CONTESTANT_ABI_VERSION) {
    message.PutText("built for contestant interface version " + std::to_string(list->abi_version) +
                    "; this program has version " + std::to_string(MORVANE_CONTESTANT_ABI_VERSION));
  } else if (list->count == 0 || !list->contestants) {
    message.PutText("offers no contestants");
  } else if (list->count > kMaxContestantsPerLibrary) {
    message.PutText("offers " + std::to_string(list->count) + " contestants (at most " +
                    std::to_string(kMaxContestantsPerLibrary) + ")");
  } else {
    // An empty first text means accepted; the parent takes any other first text as the reason for
    // refusal.
    message.PutText("");
    message.PutNumber(list->count);
    for (uint32_t i = 0; i < list->count; ++i) {
      const morvane_contestant& contestant = list->contestants[i];
      // Presence travels as its own number because a null name and an empty one would both arrive
      // as "", yet they are refused for different reasons. The instruction set has no such number:
      // null and empty become the same.
      message.PutNumber(contestant.name != nullptr);
      message.PutText(contestant.name ? contestant.name : "");
      message.PutNumber(contestant.routine != nullptr);
      message.PutText(contestant.instruction_set ? contestant.instruction_set : "");
    }
  }
  return message;
}

constexpr char kNameRule[] =
    "names are 1 to 63 printable ASCII characters without tabs, and do not begin with \"[\" as a result file's "
    "block header does";

// Why a name cannot stand in a Report line or a result file, or empty when it can.
std::string NameFault(const std::string& name) {
  // Tested first, since front() below needs at least one character.
  if (name.empty()) return "has an empty name";
  if (name.size() > MORVANE_MAX_NAME_LENGTH)
    return "has a name longer than " + std::to_string(MORVANE_MAX_NAME_LENGTH) + " characters (\"" + name + "\")";
  for (const char c : name) {
    // Where char is signed, the byte 0xC3 would be negative and print as FFFFFFC3; unsigned, it
    // prints as C3.
    const auto byte = static_cast<unsigned char>(c);
    // Tabs and line ends would also fail the range check below; they are caught earlier only to
    // get a clearer reason.
    if (byte == '\t') return "has a name that holds a tab";
    if (byte == '\r' || byte == '\n') return "has a name that holds a line end";
    if (byte < 0x20 || byte > 0x7E) {
      char text[80];
      std::snprintf(text, sizeof(text), "has a name that holds the non-printable byte 0x%02X", byte);
      return text;
    }
  }
  // A reader of result files would take its line for the header of a block.
  if (name.front() == '[') return "has a name that begins with \"[\" (\"" + name + "\")";
  return "";
}

// What a path that is no regular file is, for the refusal; empty for a
// regular file.
std::string WhatIsNoLibrary(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (stat(path.c_str(), &info) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
  if (S_ISREG(info.st_mode)) return "";
  if (S_ISDIR(info.st_mode)) return "is a directory, not a library";
  if (S_ISFIFO(info.st_mode)) return "is a FIFO, not a library";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "is a device, not a library";
  if (S_ISSOCK(info.st_mode)) return "is a socket, not a library";
  return "is not a regular file";
}

}  // namespace

std::string ContestantLibraryPath(const std::string& argument) {
  // In the folder /w, "x.so" becomes "/w/./x.so" and then "/w/x.so". The normalizing edits text
  // only and resolves no symbolic links, so one file can still have several paths here.
  const std::filesystem::path path =
      argument.find('/') == std::string::npos ? std::filesystem::path(".") / argument : std::filesystem::path(argument);
  return std::filesystem::absolute(path).lexically_normal().string();
}

LibraryContents ReadContestantLibrary(const std::string& argument, const ContestantRegistry& registry,
                                      double time_limit_seconds) {
  const std::string path = ContestantLibraryPath(argument);
  // Builds the exception and leaves the throw to the caller. The reason may quote text that came
  // from the library, hence the escaping of control bytes.
  const auto refuse = [&](const std::string& reason) {
    return Exception(ShownPath(argument) + ": " + EscapeControlBytes(reason));
  };
  if (const std::string what = WhatIsNoLibrary(path); !what.empty()) throw refuse(what);
  // With an error code, equivalent() returns false instead of throwing, so a loaded library whose
  // file has since been deleted does not stop this load. The comparison is by file, not by
  // spelling, and contestants without an Origin are passed over.
  std::error_code error;
  for (const TContestant& present : registry.All())
    if (!present.Origin.empty() && std::filesystem::equivalent(present.Origin, path, error))
      throw refuse("already loaded (it offers " + present.Name + ")");

  const ChildResult child = RunInOwnProcess([&] { return DescribeLibrary(path); }, time_limit_seconds);
  LibraryContents contents;
  contents.Output = OutputNotice(argument, "while it was loaded", child.WhileLoading);
  // Checked before the message is read, since a child that crashed or ran out of time has
  // delivered none.
  if (!child.Delivered) throw refuse(child.Failure.Reason);
  ChildMessageReader reader(child.Message);
  const std::string refusal = reader.Text();
  if (!refusal.empty()) throw refuse(refusal);

  std::vector<TContestant>& contestants = contents.Contestants;
  std::set<std::string> names;
  const size_t count = reader.Count();
  for (size_t i = 0; i < count; ++i) {
    const std::string which = "contestant " + std::to_string(i + 1);
    // All four fields are read in the order the child wrote them, before any check on them.
    const bool has_name = reader.Number() != 0;
    TContestant contestant;
    contestant.Name = reader.Text();
    const bool has_routine = reader.Number() != 0;
    contestant.InstructionSet = reader.Text();
    // An address found in the child means nothing in this process, so the child sent only whether
    // there was one, and every loaded contestant gets the same routine here.
    contestant.Routine = LoadedRoutine;
    contestant.Origin = path;
    if (!has_name) throw refuse(which + " has no name");
    if (const std::string fault = NameFault(contestant.Name); !fault.empty())
      throw refuse(which + " " + fault + "; " + kNameRule);
    if (!has_routine) throw refuse(which + " (\"" + contestant.Name + "\") has a null routine");
    // The registry does not change during this loop, so it cannot show two equal names within the
    // library; the set catches those.
    if (registry.IndexOf(contestant.Name) >= 0 || !names.insert(contestant.Name).second)
      throw refuse(which + " is named \"" + contestant.Name + "\", the name of another contestant");
    contestants.push_back(std::move(contestant));
  }
  return contents;
}

void LoadContestantLibrary(const std::string& argument, ContestantRegistry& registry, double time_limit_seconds) {
  // The range expression is a member of the returned temporary, which keeps the whole
  // LibraryContents alive until the loop ends, so its elements can be moved from.
  for (TContestant& contestant : ReadContestantLibrary(argument, registry, time_limit_seconds).Contestants)
    registry.Append(std::move(contestant));
}

}  // namespace morvane
