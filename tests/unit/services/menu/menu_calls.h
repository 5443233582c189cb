/*
 * Drives the menu service through ServiceCall the way the dispatcher does. MenuCalls owns one
 * service made with page_bridge: call runs a command to its outcome, send starts one and leaves it
 * pending, and made issues "new" and parses the reply. answer_of marks the test failed and returns
 * null when no JSON reply came.
 */
#pragma once
// The menu service driven as the dispatcher drives it, for the menu tests.
#include <gtest/gtest.h>

#include "../service_call.h"
#include "services/menu/menu_service.h"

namespace tavro::services::testing {

inline Json answer_of(const ServiceCall::Outcome& o) {
  EXPECT_TRUE(o.reply && std::holds_alternative<runtime::ReplyJson>(*o.reply));
  if (!o.reply || !std::holds_alternative<runtime::ReplyJson>(*o.reply)) return nullptr;
  return Json::parse(std::get<runtime::ReplyJson>(*o.reply).text);
}

struct MenuCalls : ServiceCall {
  runtime::Service service = make_menu_service(page_bridge);
  Outcome call(const char* command, Json body) { return run(service, command, runtime::Body(std::move(body))); }
  Pending send(const char* command, Json body) { return start(service, command, runtime::Body(std::move(body))); }
  Json made(const char* kind, Json options) { return answer_of(call("new", Json{{"kind", kind}, {"options", options}})); }
};

}  // namespace tavro::services::testing
