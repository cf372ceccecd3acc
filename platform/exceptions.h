// The error types of our small class library. Code that cannot go on raises
// one of these; the application object reports its message to the user.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
  std::string Message() const { return what(); }
};

// An invalid floating-point operation, such as comparing a NaN.
class EInvalidOp : public Exception {
 public:
  EInvalidOp() : Exception("Invalid floating point operation") {}
};

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
  explicit EOutOfMemory(const std::string& Message) : Exception(Message) {}
};

// Graphics objects (bitmaps, device contexts) could not be had from the system.
class EOutOfResources : public Exception {
 public:
  EOutOfResources() : Exception("Out of system resources") {}
  explicit EOutOfResources(const std::string& Message) : Exception(Message) {}
};
