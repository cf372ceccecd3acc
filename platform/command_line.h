// Splitting of a process's command line into items, and the upper-casing the
// saver applies to its first argument. Portable: the Windows entry point hands
// in GetCommandLineA's text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Items are separated by runs of characters 1..32; double quotes group, are
// not part of the item and have no escape; an empty pair of quotes where an
// item would begin is skipped like a separator. Characters 128..255 are
// ordinary. The first item is the program's path.
std::vector<std::string> SplitCommandLine(std::string_view CommandLine);

// The item with this index (0 is the program's path), or empty when the
// command line has fewer items.
std::string ParamStr(std::string_view CommandLine, std::size_t Index);

// Upper-cases a..z only; every other byte, including 128..255, stays as it is.
std::string UpperCase(std::string_view Text);
