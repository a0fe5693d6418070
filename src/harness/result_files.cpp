/*
 * Builds the names and text blocks of the result files and writes them through the platform's file
 * helpers. ComposeNames has to run first, since it sets the file names and the folder that the
 * append and the deletion rely on. AppendResultBlock then joins the header, the system line and
 * the report, and remembers both the block and its path for later readers.
 */
#include "harness/result_files.h"

#include <filesystem>

#include "platform/runtime.h"
#include "platform/system.h"
#include "platform/text_file.h"
#include "platform/text_format.h"
#include "sysinfo/system_info.h"
#include "sysinfo/veltrose_cpuid.h"
#include "platform/regional.h"

namespace morvane {

namespace {

std::string Text(const ByteString& s) { return ToStdString(s); }

std::string ProgramFileName() { return std::filesystem::path(ToStdString(GetModuleFileNameA())).filename().string(); }

}  // namespace

std::string CPUString() {
  const int target = static_cast<int>(VeltroseTarget);
  const char* target_name = VeltroseTargetStr[target];
  // Target numbers from 5 up are the named ones, whose name is enough; the lower ones need vendor,
  // family and model to tell processors apart.
  if (target >= 5) return target_name;
  return Format("%s_%s_F%d_M%d", target_name, VendorStr[static_cast<int>(CPU.Vendor)],
                static_cast<int>(CPU.EffFamily), static_cast<int>(CPU.EffModel));
}

std::string ResultHeaderLine(const char* run_kind) {
  const std::string date = FormatShortDateNow();
  const std::string time = FormatLongTimeNow();
  return Format("[%s %s] Running \"%s\" %s version %s with compiler settings: \"%s\".", date.c_str(), time.c_str(),
                ProgramFileName().c_str(), run_kind, Text(GetFormattedVersion()).c_str(),
                Text(SystemInfoCompilerSettings()).c_str());
}

std::string ResultSystemLine() {
  return Format("OS: \"%s\". CPU :\"%s / %s\".", Text(SystemInfoWindows()).c_str(), Text(SystemInfoCPU()).c_str(),
                Text(SystemInfoCPUDetails()).c_str());
}

void ResultFiles::ComposeNames() {
  const std::string version = Text(GetFormattedVersion());
  const std::string cpu = CPUString();
  FValidationFileName = Format("%s_%s_Validation_%s.txt", CHALLENGE_NAME, version.c_str(), cpu.c_str());
  FBenchmarkFileName = Format("%s_%s_Benchmark_%s.txt", CHALLENGE_NAME, version.c_str(), cpu.c_str());
  FResultsFileName = Format("%s_%s_Results_%s.txt", CHALLENGE_NAME, version.c_str(), cpu.c_str());
  FResultList.clear();
  Folder = std::filesystem::current_path().string();
}

std::string ResultFiles::PathOf(const std::string& file_name) const {
  // While Folder is empty, the current folder at the time of the call is used, so the path can
  // differ between calls.
  return (std::filesystem::path(Folder.empty() ? std::filesystem::current_path().string() : Folder) / file_name)
      .string();
}

void ResultFiles::AppendResultBlock(const std::string& file_name, const char* run_kind,
                                    const std::vector<std::string>& report_lines) {
  std::vector<std::string> lines;  // the new block; the earlier ones are streamed
  lines.push_back(ResultHeaderLine(run_kind));
  lines.push_back(ResultSystemLine());
  lines.insert(lines.end(), report_lines.begin(), report_lines.end());
  // The empty line separates this block from the next one appended.
  lines.emplace_back();
  // The block is stored before the write and the path after it: if the append throws, FResultList
  // already holds the new block while LastResultFilePath still names the last file written.
  FResultList = std::move(lines);
  AppendLines(PathOf(file_name), FResultList);
  LastResultFilePath = PathOf(file_name);
}

// The file named by FResultsFileName is left alone.
void ResultFiles::DeleteResultFiles() const {
  DeleteFileQuietly(PathOf(FValidationFileName));
  DeleteFileQuietly(PathOf(FBenchmarkFileName));
}

}  // namespace morvane
