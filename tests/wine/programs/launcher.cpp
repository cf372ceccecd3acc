// Test-only: starts a program with an exact command line and returns its exit
// code. Wine would build the command line from its own arguments and quote
// them its own way, so both come in through the environment instead:
//
//   NEBULO_LAUNCH_PROGRAM       the program's Windows path; when not set, the
//                               system finds it in the command line, as it
//                               does for a shortcut or a package manager
//   NEBULO_LAUNCH_COMMAND_LINE  the command line, passed on byte for byte
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

bool Variable(const char* Name, std::string& Value) {
  const DWORD size = GetEnvironmentVariableA(Name, nullptr, 0);
  if (size == 0) return false;
  Value.assign(size, '\0');
  Value.resize(GetEnvironmentVariableA(Name, Value.data(), size));
  return true;
}

}  // namespace

int main() {
  std::string program, commandLine;
  if (!Variable("NEBULO_LAUNCH_COMMAND_LINE", commandLine)) {
    std::fprintf(stderr, "launcher: set NEBULO_LAUNCH_COMMAND_LINE (and NEBULO_LAUNCH_PROGRAM)\n");
    return 100;
  }
  const bool named = Variable("NEBULO_LAUNCH_PROGRAM", program);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(named ? program.c_str() : nullptr, commandLine.data(), nullptr, nullptr,
                      FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "launcher: cannot start %s (error %lu)\n",
                 named ? program.c_str() : commandLine.c_str(), GetLastError());
    return 101;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 102;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return int(exitCode);
}
