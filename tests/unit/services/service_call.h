#pragma once
// Drives a service's command handler the way the dispatcher does, without a web view on
// screen, and keeps the single reply it gives.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/page_bridge.h"
#include "runtime/app.h"
#include "runtime/service.h"
#include "runtime/window.h"
#include "support/gobject.h"
#include "../../support/main_loop.h"

namespace tavro::services::testing {

struct ServiceCall {
  ServiceCall() : ServiceCall(nullptr) {}
  // For services whose set-up reads the program's context.
  explicit ServiceCall(std::shared_ptr<const context::BuiltInContext> context) : app(std::move(context)) {}

  // For services that send to pages; nothing here reads the key.
  std::shared_ptr<bridge::PageBridge> page_bridge = std::make_shared<bridge::PageBridge>(bridge::BridgeKey("test"));
  runtime::App app;
  std::shared_ptr<runtime::WebView> view = std::make_shared<runtime::WebView>("main", "main", nullptr);

  struct Outcome {
    bool handled = false;
    int replies = 0;
    std::optional<runtime::CommandReply> reply;
  };

  // A call handed over, its reply not waited for yet: calls started one after another
  // without waiting reach the service as a page's unawaited calls do.
  class Pending {
   public:
    // Waits for the reply of a call the service took, however long a loaded machine makes
    // it. Meanwhile the main context runs here, as the application's loop would, for the
    // steps that hop to it.
    Outcome wait() {
      if (handled_) {
        (void)tavro::test::run_main_context_until([&] {
          std::lock_guard lock(shared_->mutex);
          return shared_->outcome.replies > 0;
        });
      }
      std::lock_guard lock(shared_->mutex);
      shared_->outcome.handled = handled_;
      return shared_->outcome;
    }
    // Whether the reply has come already, without running anything.
    bool answered() const {
      std::lock_guard lock(shared_->mutex);
      return shared_->outcome.replies > 0;
    }

   private:
    friend struct ServiceCall;
    struct Shared {
      std::mutex mutex;
      Outcome outcome;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    // Held as the dispatcher holds it while it looks at the outcome: a call left unanswered
    // gets its automatic refusal only once the handle goes.
    std::shared_ptr<runtime::CommandResponder> responder_;
    bool handled_ = false;
  };

  Pending start(const runtime::Service& service, std::string command, runtime::Body body,
                std::shared_ptr<runtime::WebView> caller = nullptr) {
    Pending pending;
    pending.responder_ = std::make_shared<runtime::CommandResponder>([shared = pending.shared_](runtime::CommandReply r) {
      std::lock_guard lock(shared->mutex);
      ++shared->outcome.replies;
      shared->outcome.reply = std::move(r);
      g_main_context_wakeup(nullptr);
    });
    runtime::CommandCall call{app, caller ? caller : view, std::move(command), std::move(body), {},
                              pending.responder_, std::nullopt};
    pending.handled_ = service.on_command(call);
    return pending;
  }
  Outcome run(const runtime::Service& service, std::string command, runtime::Body body,
              std::shared_ptr<runtime::WebView> caller = nullptr) {
    return start(service, std::move(command), std::move(body), std::move(caller)).wait();
  }
  Outcome run(const runtime::Service& service, std::string command, const char* json) {
    return run(service, std::move(command), runtime::Body(Json::parse(json)));
  }
};

// The JSON a successful call answered, or a failure naming what came instead.
inline ::testing::AssertionResult answered_json(const ServiceCall::Outcome& o, const Json& expected) {
  if (!o.handled || o.replies != 1 || !o.reply) return ::testing::AssertionFailure() << "no single reply";
  if (auto* json = std::get_if<runtime::ReplyJson>(&*o.reply)) {
    if (Json::parse(json->text) == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "answered " << json->text;
  }
  if (auto* error = std::get_if<runtime::ReplyError>(&*o.reply))
    return ::testing::AssertionFailure() << "rejected " << error->value.dump();
  return ::testing::AssertionFailure() << "answered bytes";
}

inline ::testing::AssertionResult rejected_with(const ServiceCall::Outcome& o, const std::string& text) {
  if (!o.handled || o.replies != 1 || !o.reply) return ::testing::AssertionFailure() << "no single reply";
  if (auto* error = std::get_if<runtime::ReplyError>(&*o.reply)) {
    if (error->value == Json(text)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rejected " << error->value.dump();
  }
  if (auto* json = std::get_if<runtime::ReplyJson>(&*o.reply))
    return ::testing::AssertionFailure() << "answered " << json->text;
  return ::testing::AssertionFailure() << "answered bytes";
}

}  // namespace tavro::services::testing
