// The baseline: a key-grab thread that looks for an X event, and when there is none sleeps
// 50 ms, whether or not anything happens.
#include <pthread.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "no X server\n");
    return 1;
  }
  std::thread grab([c] {
    for (;;) {
      if (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        std::free(event);
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  pthread_setname_np(grab.native_handle(), "key-grab");
  std::printf("ready\n");
  std::fflush(stdout);
  pause();
}
