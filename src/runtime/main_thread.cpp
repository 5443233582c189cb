#include "runtime/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace tavro::runtime {
namespace {
std::atomic<std::thread::id> g_main_id{};

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void init_main_thread() { g_main_id.store(std::this_thread::get_id()); }

bool on_main_thread() { return g_main_id.load() == std::this_thread::get_id(); }

bool post_to_main(std::function<void()> fn) {
  // Always a source, never g_main_context_invoke: that would run the task inline on a
  // worker whenever nobody holds the context yet.
  auto* task = new std::function<void()>(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, task, free_task);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  return true;
}

bool run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return true;
  }
  return post_to_main(std::move(fn));
}

}  // namespace tavro::runtime
