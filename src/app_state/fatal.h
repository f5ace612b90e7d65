#pragma once
// Internal errors that must not go on: a chain of handlers (the journal's
// panic record first, then whatever was installed before it), the message on
// standard error, then the end of the failing thread. On the main thread that
// is the end of the process, with exit code 101.

#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <string>

namespace zr::app {

inline constexpr int kFatalExitCode = 101;

struct FatalInfo {
  std::optional<std::string> message;  // none when the error carried no text
  std::string file;
  unsigned line = 0;
};

// Thrown by fatal() on threads other than the main one; thread and task
// wrappers catch it there, so only that thread or task ends.
class FatalError final : public std::exception {
 public:
  explicit FatalError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

using FatalHandler = std::function<void(const FatalInfo&)>;

// The newest handler runs first; each later one is "the handler installed before".
void install_fatal_handler(FatalHandler handler);

// Runs the handler chain and prints "fatal: <message> (<file>:<line>)".
void report_fatal(const FatalInfo& info);

[[noreturn]] void fatal(std::string message, std::source_location where = std::source_location::current());

// Routes std::terminate (an exception nobody caught) through the same chain.
void install_terminate_hook();

}  // namespace zr::app
