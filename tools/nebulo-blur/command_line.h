// The command line of nebulo-blur.
#pragma once

#include <string>
#include <vector>

#include "imaging/tent_blur.h"
#include "platform/exceptions.h"

// Ends every message of a usage error.
constexpr const char* HelpHint = " (try nebulo-blur --help)";

// The command line asks for something the tool does not offer.
class EUsage : public Exception {
 public:
  explicit EUsage(const std::string& Message) : Exception(Message) {}
};

struct TOptions {
  bool Help = false;
  float Radius = SaverRadius;
  std::string Input, Output;
};

// Raises EUsage for anything but [--radius R] INPUT OUTPUT, or --help; the
// program's name is not among the arguments.
TOptions ParseCommandLine(const std::vector<std::string>& Arguments);

// Any float strtof reads, the whole argument: "2.5", "1e1", "nan", "-inf", "0x1p-24".
float ParseRadius(const std::string& Text);

extern const char* const UsageText;
