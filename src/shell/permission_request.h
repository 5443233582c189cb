#pragma once
// How one web-engine permission request becomes questions to the application's
// permission handler, and what the engine is told afterwards.
#include <functional>

#include "runtime/app.h"

namespace tavro::shell {

// What the engine's request asks for.
struct PermissionRequestFacts {
  enum class Type { UserMedia, Geolocation, Notifications, PointerLock, Other };
  Type type = Type::Other;
  bool audio = false;  // user media only
  bool video = false;
};

enum class PermissionAction { Allow, Deny, LeaveToEngine };

using PermissionAsk = std::function<runtime::PermissionAnswer(runtime::PermissionRequestKind)>;

// Asks one or two questions: the microphone first, then the camera when the request
// wants both and the microphone was not refused.
PermissionAction decide_permission(const PermissionRequestFacts& facts, const PermissionAsk& ask);

// The facts of an engine request.
PermissionRequestFacts permission_request_facts(WebKitPermissionRequest* request);

// The engine signal handler: true when the request was answered, false to leave it to the
// engine. A web view that the application no longer has gets no question.
bool handle_permission_request(runtime::App& app, const std::string& webview_label,
                               WebKitPermissionRequest* request);

}  // namespace tavro::shell
