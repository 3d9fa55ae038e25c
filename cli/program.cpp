/*
 * Turns a command line into a TCall and the outcome of a run into an exit status. Read stops at
 * the first --help, --version or wrong call and leaves the status in the TCall, so a caller has to
 * look at it before using the other members, which may be only partly filled. Wrong calls go
 * through WrongCall to Fail, which escapes the text taken from the command line.
 */
#include "cli/program.h"

#include <cstdio>
#include <exception>

#include "cli/escape.h"
#include "platform/errors.h"

namespace cli {

std::optional<std::string> TCall::Value(const std::string& option) const {
  const auto found = values.find(option);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

TCall TProgram::Read(int argc, const char* const* argv,
                     std::initializer_list<TOption> options) const {
  TCall call;
  auto wrong = [&](const std::string& what) {
    call.status = WrongCall(what);
    return call;
  };
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // The size test makes an empty string an argument, just like "-".
    if (options_end || argument.size() < 2 || argument[0] != '-') {
      call.arguments.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--help" || argument == "-h") {
      call.status = Finish(std::fputs(usage_, stdout) >= 0);
      return call;
    } else if (argument == "--version" || argument == "-V") {
      call.status = Finish(std::printf("%s %s\n", name_, version_) >= 0);
      return call;
    } else {
      // Only the first equals sign splits: "--from=a=b" gives the value "a=b". Without one, npos
      // makes substr take the whole argument as the name.
      const std::string::size_type equals = argument.find('=');
      const std::string name = argument.substr(0, equals);
      const TOption* option = nullptr;
      for (const TOption& candidate : options) {
        if (name == candidate.name) option = &candidate;
      }
      // A flag has no value, so "--list=x" is no option of the program.
      if (option == nullptr || (option->value == nullptr && equals != std::string::npos)) {
        return wrong("unknown option '" + argument + "'");
      }
      if (call.values.count(name) > 0) return wrong("option '" + name + "' given twice");
      if (option->value == nullptr) {
        call.flags.insert(name);
      } else if (equals != std::string::npos) {
        call.values[name] = argument.substr(equals + 1);
      } else if (i + 1 < argc) {
        // Advancing i keeps the loop from reading the value as an option: in "--from --help",
        // "--help" is the value and no usage is printed.
        call.values[name] = argv[++i];
      } else {
        return wrong("option '" + name + "' needs a " + option->value);
      }
    }
  }
  return call;
}

int TProgram::Finish(bool written) const {
  // Output may still sit in stdio's buffer, so a full disk can show up only at the flush; ferror
  // also catches an earlier write that failed.
  if (written && std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::fprintf(stderr, "%s: writing the output failed\n", name_);
  return 1;
}

int TProgram::Fail(const std::string& message) const {
  const std::string line = std::string(name_) + ": " + EscapeControls(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

int TProgram::WrongCall(const std::string& what) const {
  Fail(what);
  std::fprintf(stderr, "Try '%s --help'.\n", name_);
  return 2;
}

int TProgram::Run(const std::function<int()>& body) const {
  try {
    return body();
  } catch (const std::exception& error) {
    return Fail(platform::ExceptionText(error));
  }
}

}  // namespace cli
