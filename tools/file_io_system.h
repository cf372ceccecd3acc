// The system's half of file_io.cpp, in file_io_posix.cpp and file_io_win.cpp:
// file names, and reading through the C runtime's file descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Our names are the system's own bytes on POSIX and UTF-8 on Windows, where
// the system takes wide names: so any name works on both.
std::filesystem::path FilePath(const std::string& Name);
std::string FileName(const std::filesystem::path& Path);

// On Windows, the device that a name stands for in every folder, whatever its
// extension ("NUL" for "sub\nul.png"), or "" for a name of a file; always ""
// on POSIX, where devices have names of their own.
std::string DeviceName(const std::string& Name);

// A descriptor open for reading, or -1 with errno set.
int OpenForReading(const std::filesystem::path& Path);
// Bytes read, at most Size; 0 at the end, -1 with errno set on an error.
long ReadFd(int Fd, void* Buffer, std::size_t Size);
int CloseFd(int Fd);
// The size of a plain file open at Fd; nothing for a pipe or a device. True
// in Folder for a folder.
std::optional<std::uint64_t> FileSizeOf(int Fd, bool& Folder);
