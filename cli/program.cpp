#include "cli/program.h"

#include <cstdio>
#include <exception>

#include "platform/errors.h"

namespace cli {

TCall TProgram::Read(int argc, const char* const* argv,
                     std::initializer_list<const char*> flags) const {
  TCall call;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (options_end || argument.size() < 2 || argument[0] != '-') {
      call.arguments.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--help" || argument == "-h") {
      call.status = Finish(std::fputs(usage_, stdout) >= 0);
      return call;
    } else if (argument == "--version") {
      call.status = Finish(std::printf("%s %s\n", name_, version_) >= 0);
      return call;
    } else {
      bool known = false;
      for (const char* flag : flags) known = known || argument == flag;
      if (!known) {
        call.status = WrongCall("unknown option '" + argument + "'");
        return call;
      }
      call.flags.insert(argument);
    }
  }
  return call;
}

int TProgram::Finish(bool written) const {
  if (written && std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::fprintf(stderr, "%s: writing the output failed\n", name_);
  return 1;
}

int TProgram::Fail(const std::string& message) const {
  const std::string line = std::string(name_) + ": " + message + "\n";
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
