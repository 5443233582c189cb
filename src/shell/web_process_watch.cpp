/*
 * Gives each web view one ProcessRecovery, owned by the view through its object data, and connects
 * it to the view's load, termination and input signals. Load events tell the recovery when pages
 * start and finish. A failed load may be replaced by the offline page. A termination logs its
 * reason, then reloads the shown address, loads the offline page or loads nothing, as the recovery
 * decides. Once it has given up, a click, a key press or restart_given_up_view loads the built-in
 * page afresh.
 */
#include "shell/web_process_watch.h"

#include <memory>
#include <string>
#include <string_view>

#include "shell/offline_fallback.h"
#include "shell/process_recovery.h"
#include "support/gobject.h"
#include "support/log.h"

namespace tavro::shell {
namespace {

constexpr char kLogTarget[] = "tavro::shell";
// Object-data key under which the recovery lives; restart_given_up_view finds it again by this
// key.
constexpr char kRecoveryKey[] = "tavro-process-recovery";

// Three known reasons get their own text; any other value falls through to the fallback.
std::string_view termination_reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "terminated by API";
  }
  return "unknown reason";
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* recovery = static_cast<ProcessRecovery*>(data);
  if (event == WEBKIT_LOAD_STARTED) recovery->load_started();
  if (event == WEBKIT_LOAD_FINISHED) recovery->load_finished();
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  auto* recovery = static_cast<ProcessRecovery*>(data);
  // The recovery is told whether this failure was a cancelled load; when it answers false, FALSE
  // lets the engine handle the failure as usual.
  if (!recovery->load_failed(g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)))
    return FALSE;
  // The error's own text names the address and can carry more of it; its kind is enough.
  std::string kind = std::string(g_quark_to_string(error->domain)) + " " + std::to_string(error->code);
  support::log::error(kLogTarget, "the page could not be loaded again (" + kind + "): showing the offline page");
  // Starting the offline load here replaces the failed one, and TRUE marks the failure handled.
  webkit_web_view_load_uri(view, offline_page_address().c_str());
  return TRUE;  // no error page of the engine's in between
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* recovery = static_cast<ProcessRecovery*>(data);
  // May be null or empty when the view had shown nothing yet.
  const char* shown = webkit_web_view_get_uri(view);
  // Nothing shown yet: the offline page is the one address known to load.
  std::string address = shown && *shown ? shown : offline_page_address();
  // The step depends on how soon this follows earlier recoveries, so the current time is passed
  // in.
  RecoveryStep step = recovery->terminated(ProcessRecovery::Clock::now());

  std::string line = "the web process ended (" + std::string(termination_reason_text(reason)) + "): ";
  switch (step) {
    case RecoveryStep::Reload:
      line += "loading the page again";
      break;
    case RecoveryStep::ShowOffline:
      line += "it ended again soon after the last recovery, showing the offline page";
      break;
    case RecoveryStep::GiveUp:
      line += "the offline page ended too, loading nothing more until the window is brought forward or used";
      break;
  }
  support::log::error(kLogTarget, line);

  // The address was picked before the step was known: ShowOffline overrides it, and GiveUp loads
  // nothing, which leaves the view empty until a restart.
  if (step == RecoveryStep::ShowOffline) address = offline_page_address();
  if (step != RecoveryStep::GiveUp) webkit_web_view_load_uri(view, address.c_str());
}

// The recovery is reset before the load starts, and the built-in page is loaded rather than the
// last address.
void restart(WebKitWebView* view, ProcessRecovery* recovery, std::string_view why) {
  recovery->restart();
  support::log::info(kLogTarget, std::string(why) + " without a page: loading the built-in page again");
  webkit_web_view_load_uri(view, builtin_page_address().c_str());
}

// The dead view still gets the input; the user's first click or key brings a page back.
gboolean on_input(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* recovery = static_cast<ProcessRecovery*>(data);
  if (recovery->given_up()) restart(WEBKIT_WEB_VIEW(widget), recovery, "the window was clicked or typed in");
  // FALSE lets the click or key go on to the page as usual.
  return FALSE;
}

}  // namespace

void recover_ended_web_process(WebKitWebView* view) {
  // The recovery is deleted with the view, so the raw pointer given to each handler is valid for
  // as long as the signals can fire.
  auto* recovery = attach_owned(view, kRecoveryKey, std::make_unique<ProcessRecovery>());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), recovery);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), recovery);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), recovery);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_input), recovery);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_input), recovery);
}

void restart_given_up_view(WebKitWebView* view) {
  // A view never passed to recover_ended_web_process has no data under the key, so this is null
  // and nothing happens.
  auto* recovery = static_cast<ProcessRecovery*>(g_object_get_data(G_OBJECT(view), kRecoveryKey));
  if (recovery && recovery->given_up()) restart(view, recovery, "the window was brought forward");
}

}  // namespace tavro::shell
