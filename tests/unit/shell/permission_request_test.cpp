#include "shell/permission_request.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "shell/presence.h"

namespace tavro::shell {
namespace {

using runtime::PermissionAnswer;
using runtime::PermissionRequestKind;
using Kind = PermissionRequestKind;
using Type = PermissionRequestFacts::Type;
using A = PermissionAnswer;

struct Case {
  const char* name;
  PermissionRequestFacts facts;
  std::map<Kind, A> answers;  // missing kinds answer NoDecision
  PermissionAction expected;
  std::vector<Kind> asked;
};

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
    auto action = decide_permission(c.facts, [&](Kind k) {
      asked.push_back(k);
      auto it = c.answers.find(k);
      return it == c.answers.end() ? A::NoDecision : it->second;
    });
    EXPECT_EQ(action, c.expected) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

// With the shell's own answer only a request for the microphone alone is allowed.
TEST(PermissionRequest, ShellAnswerGrantsTheMicrophoneAlone) {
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
  runtime::WebView view("main", "main", nullptr);
  for (const auto& [facts, expected] : cases) {
    auto action = decide_permission(facts, [&](Kind k) { return answer_permission_request(view, k); });
    EXPECT_EQ(action, expected) << int(facts.type) << " audio " << facts.audio << " video " << facts.video;
  }
}

}  // namespace
}  // namespace tavro::shell
