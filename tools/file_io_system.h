// The system's half of file_io.cpp, in file_io_posix.cpp and file_io_win.cpp:
// reading through the C runtime's file descriptors, on both builds.
#pragma once

#include <cstddef>
#include <filesystem>

// A descriptor open for reading, or -1 with errno set.
int OpenForReading(const std::filesystem::path& Path);
// Bytes read, at most Size; 0 at the end, -1 with errno set on an error.
long ReadFd(int Fd, void* Buffer, std::size_t Size);
int CloseFd(int Fd);
