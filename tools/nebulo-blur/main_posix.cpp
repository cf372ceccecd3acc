/*
 * Runs the tool on POSIX, writing through stdio.
 */
#include <cstdio>

#include "tools/nebulo-blur/tool.h"

// An argc of 0 gives an empty list.
int main(int argc, char** argv) { return RunTool({argv + (argc > 0), argv + argc}); }

bool WriteText(TStream Stream, const std::string& Text) {
  std::FILE* file = Stream == TStream::Output ? stdout : stderr;
  // Buffered text may fail only when flushed.
  return std::fwrite(Text.data(), 1, Text.size(), file) == Text.size() && std::fflush(file) == 0;
}
