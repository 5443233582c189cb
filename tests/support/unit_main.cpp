// The unit tests' entry point: gtest's own, plus the stack of a test process that dies of a
// signal, written to its error stream. A crash seen once in a long shared run then leaves
// more than its last line ("free(): invalid pointer") behind; read the frames with
// `addr2line -f -C -e <binary> <offset>`. Each test starts with no thread marked as the
// main thread, whatever the tests before it in the same process marked.
#include <execinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "support/thread_role.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRO_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAVRO_ASAN 1
#endif

namespace {

#ifndef TAVRO_ASAN  // the sanitizer reports these itself, better
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void write_text(const char* text) {
  for (size_t left = strlen(text); left > 0;) {
    ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= size_t(n);
  }
}

// Only async-signal-safe calls: the heap may be what broke.
void on_fatal_signal(int signal) {
  write_text("\n*** test process stopped by signal ");
  char number[4] = {char('0' + signal / 10 % 10), char('0' + signal % 10), '\n', 0};
  write_text(signal >= 10 ? number : number + 1);
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
  // The handler was reset on entry: the signal now ends the process as it would have.
  raise(signal);
}

void report_fatal_signals() {
  void* warm[1];
  backtrace(warm, 1);  // loads the unwinder now rather than inside the handler
  static char alternate_stack[64 * 1024];  // a stack overflow still gets its report
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_RESETHAND | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}
#else
void report_fatal_signals() {}
#endif

class FreshThreadRoles : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { tavro::support::forget_main_thread(); }
};

}  // namespace

int main(int argc, char** argv) {
  report_fatal_signals();
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshThreadRoles);
  return RUN_ALL_TESTS();
}
