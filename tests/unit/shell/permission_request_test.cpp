/*
 * Tests permission handling in two layers. decide_permission turns a request's facts into
 * questions about kinds, puts them to an answer function in order, and combines the replies into
 * an action. answer_permission_request supplies the shell's replies from the command access table
 * and the page a view shows. page_holds_grants decides which pages qualify. The table is built
 * once from the build's web-app origin.
 */
#include "shell/permission_request.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <vector>

#include "build_config.h"
#include "shell/presence.h"
#include "../../support/toolkit_display.h"

namespace tavro::shell {
namespace {

using runtime::PermissionAnswer;
using runtime::PermissionRequestKind;
using Kind = PermissionRequestKind;
using Type = PermissionRequestFacts::Type;
using A = PermissionAnswer;

// answers maps kinds to replies, and asked records the exact order of questions. Each row
// therefore fixes both the result and which kinds were consulted.
struct Case {
  const char* name;
  PermissionRequestFacts facts;
  std::map<Kind, A> answers;  // missing kinds answer NoDecision
  PermissionAction expected;
  std::vector<Kind> asked;
};

// For audio-and-video requests the microphone is asked first, and a refusal stops with Deny.
// Otherwise the camera is asked, and its Grant or Refuse decides, while an undecided camera leaves
// the request to the engine. A media request naming neither device asks OtherUserMedia.
TEST(PermissionRequest, QuestionsAndActionsTable) {
  const Case cases[] = {
      {"microphone granted", {Type::UserMedia, true, false}, {{Kind::Microphone, A::Grant}}, PermissionAction::Allow,
       {Kind::Microphone}},
      {"microphone refused", {Type::UserMedia, true, false}, {{Kind::Microphone, A::Refuse}}, PermissionAction::Deny,
       {Kind::Microphone}},
      {"microphone undecided", {Type::UserMedia, true, false}, {}, PermissionAction::LeaveToEngine, {Kind::Microphone}},
      {"both: refused microphone never asks the camera", {Type::UserMedia, true, true},
       {{Kind::Microphone, A::Refuse}, {Kind::Camera, A::Grant}}, PermissionAction::Deny, {Kind::Microphone}},
      {"both: camera decides after a granted microphone", {Type::UserMedia, true, true},
       {{Kind::Microphone, A::Grant}, {Kind::Camera, A::Refuse}}, PermissionAction::Deny,
       {Kind::Microphone, Kind::Camera}},
      {"both: camera undecided leaves it to the engine", {Type::UserMedia, true, true}, {{Kind::Microphone, A::Grant}},
       PermissionAction::LeaveToEngine, {Kind::Microphone, Kind::Camera}},
      {"both: camera asked after an undecided microphone", {Type::UserMedia, true, true}, {{Kind::Camera, A::Grant}},
       PermissionAction::Allow, {Kind::Microphone, Kind::Camera}},
      {"camera alone", {Type::UserMedia, false, true}, {{Kind::Camera, A::Grant}}, PermissionAction::Allow,
       {Kind::Camera}},
      {"media without devices", {Type::UserMedia, false, false}, {{Kind::OtherUserMedia, A::Refuse}},
       PermissionAction::Deny, {Kind::OtherUserMedia}},
      {"location", {Type::Geolocation}, {{Kind::Geolocation, A::Grant}}, PermissionAction::Allow, {Kind::Geolocation}},
      {"notifications", {Type::Notifications}, {}, PermissionAction::LeaveToEngine, {Kind::Notifications}},
      {"pointer lock", {Type::PointerLock}, {{Kind::PointerLock, A::Refuse}}, PermissionAction::Deny,
       {Kind::PointerLock}},
      {"anything else", {Type::Other}, {{Kind::Other, A::Grant}}, PermissionAction::Allow, {Kind::Other}},
  };
  for (const auto& c : cases) {
    std::vector<Kind> asked;
    // Kinds missing from answers reply NoDecision.
    auto action = decide_permission(c.facts, [&](Kind k) {
      asked.push_back(k);
      auto it = c.answers.find(k);
      return it == c.answers.end() ? A::NoDecision : it->second;
    });
    EXPECT_EQ(action, c.expected) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

const context::CommandAccessTable& access_table() {
  // Built on first use and shared by every test after that; a failed build aborts the run instead
  // of yielding a table.
  static const context::CommandAccessTable table = [] {
    auto built = context::build_command_access_table(build::kWebAppOrigin);
    if (!built) std::abort();
    return std::move(built).value();
  }();
  return table;
}

TEST(PermissionRequest, PagesThatHoldGrants) {
  const std::string web_app(build::kWebAppOrigin);
  const std::string host = web_app.substr(web_app.find("://") + 3);
  const struct {
    std::string address;
    std::string window;
    bool holds;
  } cases[] = {
      {"appasset://localhost/index.html", "main", true},
      {"http://localhost:3000/app/x?y=1#z", "main", true},
      {web_app + "/pricing", "main", true},
      {"https://sub." + host + "/", "main", false},
      {"http://" + host + "/", "main", false},
      {"http://127.0.0.1:3000/", "main", false},
      {"https://example.com/", "main", false},
      {"about:blank", "main", false},
      {"", "main", false},
      {"http://localhost:3000/", "other", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_holds_grants(access_table(), c.window, c.window, c.address), c.holds) << c.address << " in "
                                                                                        << c.window;
}

// With the shell's own answer only a request for the microphone alone is allowed, and only
// for a page that holds grants.
TEST(PermissionRequest, ShellAnswerGrantsTheMicrophoneAlone) {
  TAVRO_OPEN_TOOLKIT_OR_SKIP("no display for a web view");
  const std::pair<PermissionRequestFacts, PermissionAction> cases[] = {
      {{Type::UserMedia, true, false}, PermissionAction::Allow},
      {{Type::UserMedia, true, true}, PermissionAction::LeaveToEngine},
      {{Type::UserMedia, false, true}, PermissionAction::LeaveToEngine},
      {{Type::UserMedia, false, false}, PermissionAction::LeaveToEngine},
      {{Type::Geolocation}, PermissionAction::LeaveToEngine},
      {{Type::Notifications}, PermissionAction::LeaveToEngine},
      {{Type::PointerLock}, PermissionAction::LeaveToEngine},
      {{Type::Other}, PermissionAction::LeaveToEngine},
  };
  // An offscreen window gives the engine view a toplevel without showing anything.
  // runtime::WebView wraps that engine view under label main.
  GtkWidget* window = gtk_offscreen_window_new();
  auto* webkit = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webkit));
  runtime::WebView view("main", "main", webkit);
  auto ask = [&](Kind k) { return answer_permission_request(access_table(), view, k); };

  // No wait follows the load; the answers are taken while this request is pending.
  webkit_web_view_load_uri(webkit, "http://localhost:3000/call");
  for (const auto& [facts, expected] : cases) {
    auto action = decide_permission(facts, ask);
    EXPECT_EQ(action, expected) << int(facts.type) << " audio " << facts.audio << " video " << facts.video;
  }
  // A page that may call nothing gets the engine's own answer, the microphone included.
  webkit_web_view_load_uri(webkit, "https://example.com/");
  EXPECT_EQ(decide_permission(cases[0].first, ask), PermissionAction::LeaveToEngine);
  // Destroying the offscreen window also destroys the web view added to it.
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace tavro::shell
