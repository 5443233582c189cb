/*
 * Hands scripts to a web view, either directly on the main thread or by posting work to it.
 * hand_over_script posts one closure per script. ScriptBatch shares a Pending record between its
 * callers and one posted flush. Scripts that arrive from other threads before that flush runs are
 * appended and evaluated together: the first one bare, and each later one in its own try block.
 */
#include "bridge/script_handover.h"

#include "runtime/main_thread.h"
#include "runtime/window.h"

namespace tavro::bridge {

void append_isolated_script(std::string& out, const std::string& script) {
  out.append("try{").append(script).append("\n}catch(e){}\n");
}

Status hand_over_script(const std::shared_ptr<runtime::WebView>& webview, std::string script) {
  if (!webview) return fail("the webview has been closed");
  // On the main thread the evaluation's own status is returned. From other threads, success means
  // only that the post was accepted.
  if (runtime::on_main_thread()) return webview->evaluate_script(script);
  if (!runtime::post_to_main([webview, script = std::move(script)] { (void)webview->evaluate_script(script); }))
    return fail("the event loop has stopped");
  return {};
}

ScriptBatch::ScriptBatch(std::shared_ptr<runtime::WebView> webview) : webview_(std::move(webview)) {}

Status ScriptBatch::hand_over(std::string script) {
  if (!webview_) return fail("the webview has been closed");
  Pending& p = *pending_;
  if (runtime::on_main_thread()) {
    {
      std::lock_guard lock(p.mutex);
      // With nothing queued, the script is evaluated at once, and order is kept because no earlier
      // script is waiting.
      if (!p.posted) return webview_->evaluate_script(script);
      append_isolated_script(p.wrapped, script);  // after what is queued, not before it
    }
    // This runs the queued scripts and this one now. The posted flush later finds posted false and
    // returns without doing anything.
    flush(webview_, p);
    return {};
  }
  std::lock_guard lock(p.mutex);
  if (p.posted) {
    append_isolated_script(p.wrapped, script);
    return {};
  }
  // The first script of a batch is kept bare, so a script that stays alone is evaluated unchanged.
  p.first = std::move(script);
  p.posted = runtime::post_to_main([webview = webview_, pending = pending_] { flush(webview, *pending); });
  if (!p.posted) {
    // posted stays false, so the next hand-over tries to post again.
    p.first.clear();
    return fail("the event loop has stopped");
  }
  return {};
}

void ScriptBatch::flush(const std::shared_ptr<runtime::WebView>& webview, Pending& pending) {
  std::string first, wrapped;
  {
    std::lock_guard lock(pending.mutex);
    if (!pending.posted) return;  // flushed early by a hand-over on the main thread
    first.swap(pending.first);
    wrapped.swap(pending.wrapped);
    // Cleared under the lock, so any script arriving after this point starts a new post.
    pending.posted = false;
  }
  if (wrapped.empty()) {
    (void)webview->evaluate_script(first);
    return;
  }
  std::string all;
  // The extra 20 covers the 17 characters that append_isolated_script adds around `first`.
  all.reserve(first.size() + wrapped.size() + 20);
  append_isolated_script(all, first);
  all.append(wrapped);
  (void)webview->evaluate_script(all);
}

}  // namespace tavro::bridge
