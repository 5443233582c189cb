#pragma once
// Brings a web view back when its web process ends: one log line with the reason, then the
// step `ProcessRecovery` decides, in the same web view, so its scripts, message handler and
// schemes (and with them the bridge and its key) serve the new process as they did the old.
// A reload that fails shows the offline view, with one log line too.
#include <webkit2/webkit2.h>

namespace tavro::shell {

// Main thread; for the life of the view.
void recover_ended_web_process(WebKitWebView* view);

// When the recovery of `view` gave up (its web process ended and no page was loaded
// after), loads the built-in page into it afresh; otherwise nothing. A click or a key press
// in such a view does the same by itself. Main thread.
void restart_given_up_view(WebKitWebView* view);

}  // namespace tavro::shell
