/*
 * Turns one WebKit permission request into facts, asks the app's permission handler about them,
 * and then allows it, denies it or leaves it to the engine. permission_request_facts sorts the
 * request by its GObject type. decide_permission turns those facts into one or two
 * PermissionRequestKind questions and folds the answers into one action. handle_permission_request
 * joins both for a live web view.
 */
#include "shell/permission_request.h"

namespace tavro::shell {

using runtime::PermissionAnswer;
using runtime::PermissionRequestKind;

namespace {

// Grant becomes Allow and Refuse becomes Deny; NoDecision, like any unlisted value, falls through
// to LeaveToEngine.
PermissionAction act_on(PermissionAnswer answer) {
  switch (answer) {
    case PermissionAnswer::Grant:
      return PermissionAction::Allow;
    case PermissionAnswer::Refuse:
      return PermissionAction::Deny;
    case PermissionAnswer::NoDecision:
      break;
  }
  return PermissionAction::LeaveToEngine;
}

}  // namespace

PermissionAction decide_permission(const PermissionRequestFacts& facts, const PermissionAsk& ask) {
  using Type = PermissionRequestFacts::Type;
  switch (facts.type) {
    case Type::UserMedia:
      if (facts.audio) {
        PermissionAnswer mic = ask(PermissionRequestKind::Microphone);
        if (mic == PermissionAnswer::Refuse) return PermissionAction::Deny;
        // With both devices, once the microphone was not refused, only the camera's answer counts:
        // microphone Grant then camera NoDecision gives LeaveToEngine, and microphone NoDecision
        // then camera Grant gives Allow.
        if (facts.video) return act_on(ask(PermissionRequestKind::Camera));
        return act_on(mic);
      }
      if (facts.video) return act_on(ask(PermissionRequestKind::Camera));
      // A user-media request for neither device is asked as OtherUserMedia.
      return act_on(ask(PermissionRequestKind::OtherUserMedia));
    case Type::Geolocation:
      return act_on(ask(PermissionRequestKind::Geolocation));
    case Type::Notifications:
      return act_on(ask(PermissionRequestKind::Notifications));
    case Type::PointerLock:
      return act_on(ask(PermissionRequestKind::PointerLock));
    case Type::Other:
      break;
  }
  return act_on(ask(PermissionRequestKind::Other));
}

PermissionRequestFacts permission_request_facts(WebKitPermissionRequest* request) {
  using Type = PermissionRequestFacts::Type;
  // The first matching check wins; an unknown request becomes Other with both device flags false.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    return {Type::UserMedia, bool(webkit_user_media_permission_is_for_audio_device(media)),
            bool(webkit_user_media_permission_is_for_video_device(media))};
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {Type::Geolocation};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {Type::Notifications};
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return {Type::PointerLock};
  return {Type::Other};
}

bool handle_permission_request(runtime::App& app, const std::string& webview_label,
                               WebKitPermissionRequest* request) {
  auto view = app.webview(webview_label);
  // A view without its engine view also gets no question and the request stays with the engine.
  if (!view || view->webkit() == nullptr) return false;
  PermissionAction action = decide_permission(
      permission_request_facts(request), [&](PermissionRequestKind kind) { return app.decide_permission(*view, kind); });
  switch (action) {
    case PermissionAction::Allow:
      webkit_permission_request_allow(request);
      return true;
    case PermissionAction::Deny:
      webkit_permission_request_deny(request);
      return true;
    case PermissionAction::LeaveToEngine:
      break;
  }
  return false;
}

}  // namespace tavro::shell
