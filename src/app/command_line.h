// The program's long options ("--name" or "--name VALUE" / "--name=VALUE"),
// read beside the single-letter batch switches, which stay with the parameters
// as they were given.
#pragma once

#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvane {

struct LongOption {
  const char* Name;      // without the leading "--"
  const char* Argument;  // the value's placeholder in --help ("N", "FILE"), null for none
  const char* Help;
};

// Every long option the program knows, in the order --help lists them.
std::span<const LongOption> KnownLongOptions();

// A command line that cannot run: the message says what is wrong and what was
// meant; the program exits with status 2 before anything runs.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CommandLine {
 public:
  // Reads the parameters; a known option that needs a value and has none raises
  // UsageError. Unknown "--word" parameters are kept aside (see Unknown()).
  explicit CommandLine(std::vector<std::string> parameters);

  // Every parameter, as given: the batch switches are read from these.
  const std::vector<std::string>& Parameters() const noexcept { return parameters_; }
  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  // The values of a repeatable option, in order; empty when it was not given.
  std::vector<std::string> Values(const std::string& name) const;
  // The last value of an option, or fallback when it was not given.
  std::string Value(const std::string& name, const std::string& fallback = "") const;
  // Whether any known long option was given.
  bool HasLongOptions() const noexcept { return !values_.empty(); }
  const std::vector<std::string>& Unknown() const noexcept { return unknown_; }
  // For sub-commands, where no parameter may be unknown: UsageError naming
  // the first unknown option and the known one nearest to it.
  void RejectUnknown() const;
  // The parameters that are neither long options nor their values, in order.
  const std::vector<std::string>& Positional() const noexcept { return positional_; }

  // A whole number from min to max, or UsageError naming the option.
  long long Number(const std::string& name, long long min, long long max, long long fallback) const;
  // A decimal number from min to max, or UsageError naming the option.
  double Decimal(const std::string& name, double min, double max, double fallback) const;

 private:
  std::vector<std::string> parameters_;
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<std::string> unknown_;
  std::vector<std::string> positional_;
};

// The known option nearest to an unknown one ("--repaet" -> "--repeat"), empty
// when none is near.
std::string NearestLongOption(const std::string& unknown);

// --help's table of long options, one line each.
std::string LongOptionsHelp();

}  // namespace morvane
