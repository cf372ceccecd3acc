// nebulo-blur's run, between the system's entry point and its console.
#pragma once

#include <string>
#include <vector>

// Runs the tool on its arguments (the program's name left out) and gives the
// exit code. The arguments are file names as file_io takes them: the
// system's own bytes on POSIX, UTF-8 on Windows.
int RunTool(const std::vector<std::string>& Arguments);

// Reports a usage error as RunTool does, and gives its exit code.
int FailUsage(const std::string& Message);

enum class TStream { Output, Error };

// The system's half, in main_posix.cpp and main_win.cpp: writes Text, in
// UTF-8, in full to standard output or standard error; false when it could
// not, so that a help text lost on a full device is an error too.
bool WriteText(TStream Stream, const std::string& Text);
