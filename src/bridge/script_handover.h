#pragma once
// Hands a script to a web view from any thread: evaluated at once on the main thread,
// otherwise queued to it. The script's own result is never awaited.
#include <memory>
#include <mutex>
#include <string>

#include "support/result.h"

namespace tavro::runtime {
class WebView;
}

namespace tavro::bridge {

// Appends `script` to `out` in a try block of its own, so that one that throws does not
// stop the scripts after it in the same evaluation.
void append_isolated_script(std::string& out, const std::string& script);

// Fails when the script cannot be handed over: the web view is closed (known at once on
// the main thread) or the event loop no longer takes work.
Status hand_over_script(const std::shared_ptr<runtime::WebView>& webview, std::string script);

// The same for a stream of scripts to one web view: those handed over from other threads
// before the main thread gets to them run in one evaluation, in order, each on its own
// (one that throws does not stop the next). A channel streaming thousands of small
// messages would otherwise cost the main thread and the page one evaluation apiece.
class ScriptBatch {
 public:
  explicit ScriptBatch(std::shared_ptr<runtime::WebView> webview);
  Status hand_over(std::string script);

 private:
  struct Pending {
    std::mutex mutex;
    std::string first;    // evaluated as it is when it stays alone
    std::string wrapped;  // the rest, each in its own try block
    bool posted = false;  // a flush is queued on the main thread
  };
  static void flush(const std::shared_ptr<runtime::WebView>& webview, Pending& pending);

  std::shared_ptr<runtime::WebView> webview_;
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

}  // namespace tavro::bridge
