#include "shell/presence.h"

namespace tavro::shell {

using runtime::PermissionAnswer;
using runtime::PermissionRequestKind;

PermissionAnswer answer_permission_request(runtime::WebView&, PermissionRequestKind kind) {
  return kind == PermissionRequestKind::Microphone ? PermissionAnswer::Grant : PermissionAnswer::NoDecision;
}

}  // namespace tavro::shell
