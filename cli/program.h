#pragma once
// The frame both command-line programs share: reading the options, answering --help
// and --version, reporting errors on standard error and ending with the exit status
// that says how the run went (0 done, 1 refused or failed, 2 a wrong call).

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cli {

/// What a command line asks for once its options are read.
struct TCall {
  /// Set when the command line was answered (--help, --version) or refused as a wrong
  /// call already: the program ends with this status.
  std::optional<int> status;
  /// Everything that is not an option, in order.
  std::vector<std::string> arguments;
  /// The program's own flags that were given, such as "--list".
  std::set<std::string> flags;
  /// The values of the options that take one, such as "--from" → "word.txt".
  std::map<std::string, std::string> values;

  bool Has(const std::string& flag) const { return flags.count(flag) > 0; }
  std::optional<std::string> Value(const std::string& option) const;
};

/// An option a program takes besides --help and --version.
struct TOption {
  const char* name;
  /// What its value is called in messages ("FILE"); none for a flag.
  const char* value = nullptr;
};

class TProgram {
 public:
  /// `name` begins every message; `usage` is what --help prints.
  constexpr TProgram(const char* name, const char* version, const char* usage)
      : name_(name), version_(version), usage_(usage) {}

  /// Reads the arguments after the program's name. Options may stand anywhere before
  /// "--"; everything after it, and "-" alone, is an argument. --help and -h print the
  /// usage, --version and -V the name and version. An option with a value takes it
  /// from the next argument, whatever that is, or after "=" ("--from=word.txt"). An
  /// option not among these and `options`, one with a value given twice, and one
  /// missing its value are wrong calls; a flag may be repeated.
  TCall Read(int argc, const char* const* argv, std::initializer_list<TOption> options) const;

  /// Every run ends here: what it wrote must have reached standard output.
  int Finish(bool written) const;
  /// Reports `message` (which may hold any byte) with its control characters escaped
  /// (EscapeControls) and returns the status of a refusal.
  int Fail(const std::string& message) const;
  /// Reports a call the program cannot make sense of, points to --help, and returns 2.
  int WrongCall(const std::string& what) const;
  /// Runs `body` and reports whatever it raises as Fail does.
  int Run(const std::function<int()>& body) const;

 private:
  const char* name_;
  const char* version_;
  const char* usage_;
};

}  // namespace cli
