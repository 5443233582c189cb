#pragma once
// Which thread is the main thread (the one that runs the toolkit and its loop), and checks
// that code meant for one side of that line runs there. The checks are compiled into test
// builds (TAVRO_THREAD_CHECKS); a failed one names the place and ends the process, so a
// test that strays fails where it strayed instead of hanging or corrupting the toolkit.
namespace tavro::support {

// Records the calling thread as the main thread.
void mark_main_thread();
bool on_main_thread();
// Back to no main thread at all. The program marks its main thread once and keeps it; the
// unit tests start each test this way, so one test's mark never holds in the next.
void forget_main_thread();

// Before any thread is marked (a test without a loop) neither check has a side to hold to.
void require_main_thread(const char* where);
void forbid_main_thread(const char* where);

}  // namespace tavro::support

#if TAVRO_THREAD_CHECKS
// For code that touches the toolkit or state only the main thread may change.
#define TAVRO_MAIN_THREAD_ONLY() ::tavro::support::require_main_thread(__PRETTY_FUNCTION__)
// For waits on another thread, process, file or the network: the window must not wait.
#define TAVRO_NEVER_ON_MAIN_THREAD() ::tavro::support::forbid_main_thread(__PRETTY_FUNCTION__)
#else
#define TAVRO_MAIN_THREAD_ONLY() ((void)0)
#define TAVRO_NEVER_ON_MAIN_THREAD() ((void)0)
#endif
