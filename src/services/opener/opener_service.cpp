/*
 * Answers the opener service's three commands asynchronously through bridge::answer_async.
 * open_url and open_path go through open_checked, which reads the arguments, checks them against
 * the joined scope and then starts the opener. reveal_item_in_dir hands its paths to the file
 * manager. make_opener_service registers handle together with the link-click page script.
 */
#include "services/opener/opener_service.h"

#include <optional>
#include <string>
#include <vector>

#include "bridge/arguments.h"
#include "context/builtin_context.h"
#include "runtime/app.h"
#include "services/embedded_scripts.h"
#include "services/opener/launch.h"
#include "services/opener/open_scope.h"
#include "services/opener/reveal.h"

namespace tavro::services::opener {
namespace {

using runtime::CommandCall;
using Target = OpenScopeEntry::Target;

// Checks `text` against the scope, then opens it with the desktop's handler or the
// program named in "with".
Result<Json> open_checked(CommandCall& call, Target kind, const char* key) {
  // A missing or mistyped argument fails before any scope is built.
  auto text = bridge::read_argument<std::string>(call, key);
  if (!text) return fail(text.error());
  auto with = bridge::read_optional_argument<std::string>(call, "with");
  if (!with) return fail(with.error());
  auto scope = open_scope_for(call.app.context().access, call.grants);
  if (!scope) return fail(scope.error());
  // The scope sees "with" exactly as the page sent it, "inAppBrowser" included, before that name
  // is mapped to the desktop handler below.
  if (!open_allowed(*scope, kind, *text, *with)) return fail(refusal_text(kind, *text, *with));

  // The page's own in-app browser is the desktop's browser here.
  const std::optional<std::string>& program = *with;
  // An absent "with" or "inAppBrowser" uses the desktop handler; any other name is run as a
  // program with the text as its argument.
  bool named = program && *program != "inAppBrowser";
  Status opened = named ? open_with_program(*text, *program) : open_with_desktop_handler(*text);
  if (!opened) return fail(opened.error());
  // Success answers the page with JSON null.
  return Json(nullptr);
}

Result<Json> reveal_item_in_dir(CommandCall& call) {
  auto paths = bridge::read_argument<std::vector<std::string>>(call, "paths");
  if (!paths) return fail(paths.error());
  Status shown = reveal_in_file_manager(*paths);
  if (!shown) return fail(shown.error());
  return Json(nullptr);
}

// Returns false for a command it does not know; for known ones the answer arrives later through
// answer_async.
bool handle(CommandCall& call) {
  if (call.command == "open_url") {
    bridge::answer_async(call, [](CommandCall& c) { return open_checked(c, Target::Url, "url"); });
  } else if (call.command == "open_path") {
    bridge::answer_async(call, [](CommandCall& c) { return open_checked(c, Target::Path, "path"); });
  } else if (call.command == "reveal_item_in_dir") {
    bridge::answer_async(call, reveal_item_in_dir);
  } else {
    return false;
  }
  return true;
}

}  // namespace

runtime::Service make_opener_service() {
  return runtime::Service{
      .name = kServiceName, .on_command = handle, .page_script = std::string(scripts::opener_link_click)};
}

}  // namespace tavro::services::opener
