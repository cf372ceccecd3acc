// Whole-file reads and all-or-nothing writes, with messages that name the file.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The most bytes a file may hold, told by its first bytes (all of them, if it
// has fewer than asked for); it may raise Exception to refuse the file.
using TSizeBound = std::function<std::uint64_t(std::span<const std::uint8_t> Head)>;

// Reads HeadBytes, then no more than MaxBytes allows: a file that holds more
// raises Exception, and no more of it is read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& Path, std::size_t HeadBytes,
                                        const TSizeBound& MaxBytes);

// Writes Data to a new file beside Path and renames it over Path once it is
// complete, so that no reader ever sees half a file; on failure the temporary
// file is removed and whatever was at Path stays.
void ReplaceFile(const std::string& Path, std::span<const std::uint8_t> Data);

// True when both names lead to one existing file (also through links).
bool IsSameFile(const std::string& A, const std::string& B);
