// Whole-file reads and all-or-nothing writes, with messages that name the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

std::vector<std::uint8_t> ReadFileBytes(const std::string& Path);

// Writes Data to a new file beside Path and renames it over Path once it is
// complete, so that no reader ever sees half a file; on failure the temporary
// file is removed and whatever was at Path stays.
void ReplaceFile(const std::string& Path, std::span<const std::uint8_t> Data);

// True when both names lead to one existing file (also through links).
bool IsSameFile(const std::string& A, const std::string& B);
