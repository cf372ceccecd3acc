#include "tools/nebulo-blur/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

const char* const UsageText =
    "Usage: nebulo-blur [--radius R] INPUT OUTPUT\n"
    "\n"
    "Blurs the picture in INPUT with the tent filter of the Nebulo screen saver,\n"
    "exactly as the saver blurs the screen, and writes it to OUTPUT.\n"
    "\n"
    "Options:\n"
    "  --radius R, --radius=R  blur radius in pixels; default 30, the saver's own.\n"
    "                          Any number the C library reads (2.5, 1e1, inf, 0x1p-3).\n"
    "                          As the saver takes it: 0 or less (-inf too) counts\n"
    "                          as 1, above 99 (inf too) as 99. Between 0 and 1 the\n"
    "                          weights are r, 1 + r, r: the smaller r, the less it\n"
    "                          blurs, and from 2^-24 (0x1p-24, about 6e-8) down the\n"
    "                          picture comes back as it is. nan is a usage error.\n"
    "  -h, --help              show this help and exit\n"
    "  --                      end of options, for file names that begin with '-'\n"
    "\n"
    "Files:\n"
    "  INPUT   a BMP (24 or 32 bits per pixel, uncompressed, bottom-up or top-down)\n"
    "          or PNG (any colour type and depth, 16-bit samples rounded to the\n"
    "          nearest level), told apart by its contents; an alpha channel is\n"
    "          ignored. At most 16384 x 16384 pixels. A PNG with a wrong checksum\n"
    "          or with data that does not match its header is refused.\n"
    "  OUTPUT  a 24-bit BMP or a PNG, chosen by the extension .bmp or .png (any\n"
    "          case). A PNG keeps the colour space of a PNG input, its sRGB, gAMA,\n"
    "          cHRM, iCCP and pHYs chunks with their values, and is grey where the\n"
    "          input was, else RGB; a BMP keeps none. It is written to a new file\n"
    "          beside it, flushed to the disk and renamed when complete: a failed\n"
    "          run, or one stopped by Ctrl+C or a signal, leaves no file behind.\n"
    "          A file it replaces keeps its permissions (on Windows its\n"
    "          attributes); a read-only one, a folder or a device is refused and\n"
    "          left as it is. It must not be the input file.\n"
    "\n"
    "Exit status:\n"
    "  0  the blurred picture was written\n"
    "  1  the input could not be read or is not a valid picture, the output could\n"
    "     not be written (or is read-only), or memory ran out\n"
    "  2  the command line is wrong, a radius of nan among it\n"
    "\n"
    "More in tools/README.md: what is kept of a picture, the limits of reading.\n";

float ParseRadius(const std::string& Text) {
  const char* begin = Text.c_str();
  char* end = nullptr;
  errno = 0;
  const float radius = std::strtof(begin, &end);
  // Out of range is fine: overflow gives an infinity, underflow a tiny value,
  // and both are radii the blur knows what to do with.
  if (Text.empty() || end != begin + Text.size())
    throw EUsage("invalid radius '" + Text + "': not a number" + HelpHint);
  // Checked here, before any file is read, where the blur would refuse it
  // only once the picture was decoded.
  if (std::isnan(radius))
    throw EUsage("invalid radius '" + Text + "': NaN (not a number) is no radius" + HelpHint);
  return radius;
}

TOptions ParseCommandLine(const std::vector<std::string>& Arguments) {
  TOptions options;
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < Arguments.size(); ++i) {
    const std::string& arg = Arguments[i];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      options.Help = true;
    } else if (arg == "--radius") {
      if (++i == Arguments.size()) throw EUsage(std::string("--radius needs a value") + HelpHint);
      options.Radius = ParseRadius(Arguments[i]);
    } else if (arg.rfind("--radius=", 0) == 0) {
      options.Radius = ParseRadius(arg.substr(9));
    } else {
      throw EUsage("unknown option '" + arg + "'" + HelpHint);
    }
  }
  if (options.Help) return options;
  if (files.size() != 2)
    throw EUsage(std::string(files.size() < 2 ? "missing" : "too many") +
                 " file names: expected INPUT OUTPUT" + HelpHint);
  options.Input = files[0];
  options.Output = files[1];
  return options;
}
