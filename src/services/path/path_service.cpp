/*
 * Registers the "path" service: a table maps each command name to a handler that reads the call's
 * arguments, runs a path_text or directories function, and wraps the text result or its error as
 * JSON. The service's page script carries the separator and delimiter.
 */
#include "services/path/path_service.h"

#include "bridge/arguments.h"
#include "services/command_table.h"
#include "services/embedded_scripts.h"
#include "services/path/directories.h"
#include "services/path/path_text.h"

namespace tavro::services {

namespace {

using runtime::CommandCall;
using Paths = std::vector<std::string>;

Result<BaseDirectory> read_directory_code(const Json& value) {
  // The code is read as uint16_t first, then checked against 1 to 23, so 0 or 24 fail with text
  // listing every valid code.
  TAVRO_TRY(uint16_t code, bridge::read_json<uint16_t>(value));
  if (code < kFirstDirectoryCode || code > kLastDirectoryCode) return fail(invalid_directory_code_text(code));
  return static_cast<BaseDirectory>(code);
}

Result<Json> to_json(Result<std::string> text) {
  // A failure's error text passes through unchanged; a success becomes a JSON string.
  if (!text) return fail(text.error());
  return Json(std::move(*text));
}

Result<Json> resolve_directory_command(CommandCall& call) {
  TAVRO_TRY(auto directory, bridge::read_argument_with<BaseDirectory>(call, "directory", read_directory_code));
  // `path` is optional; without it the bare directory is returned.
  TAVRO_TRY(auto path, bridge::read_optional_argument<std::string>(call, "path"));
  return to_json(resolve_directory(directory, path));
}

// Commands of one argument, named `path` or `paths`.
template <class Arg, class Fn>
Result<Json> with_argument(CommandCall& call, const char* name, Fn run) {
  TAVRO_TRY(auto arg, bridge::read_argument<Arg>(call, name));
  // Wrapping the result in Result<std::string> lets plain-string functions (normalize, join) and
  // Result-returning ones (resolve, dirname, extname) share one route to JSON.
  return to_json(Result<std::string>(run(arg)));
}

Result<Json> basename_command(CommandCall& call) {
  TAVRO_TRY(auto path, bridge::read_argument<std::string>(call, "path"));
  TAVRO_TRY(auto ext, bridge::read_optional_argument<std::string>(call, "ext"));
  // ext goes as a pointer so that an absent argument stays distinct from an empty string.
  return to_json(path_basename(path, ext ? &*ext : nullptr));
}

Result<Json> is_absolute_command(CommandCall& call) {
  TAVRO_TRY(auto path, bridge::read_argument<std::string>(call, "path"));
  return Json(path_is_absolute(path));
}

// Each entry pairs a command name with its handler; the lambdas adapt with_argument to each path
// function and its argument name.
const JsonCommand kCommands[] = {
    {"resolve_directory", resolve_directory_command},
    {"resolve", [](CommandCall& c) { return with_argument<Paths>(c, "paths", resolve_paths); }},
    {"normalize", [](CommandCall& c) { return with_argument<std::string>(c, "path", normalize_path); }},
    {"join", [](CommandCall& c) { return with_argument<Paths>(c, "paths", join_paths); }},
    {"dirname", [](CommandCall& c) { return with_argument<std::string>(c, "path", path_dirname); }},
    {"extname", [](CommandCall& c) { return with_argument<std::string>(c, "path", path_extname); }},
    {"basename", basename_command},
    {"is_absolute", is_absolute_command},
};

bool handle(CommandCall& call) {
  return answer_from_table(call, kCommands);
}

}  // namespace

runtime::Service make_path_service() {
  return runtime::Service{.name = "path", .on_command = handle, .page_script = std::string(scripts::path_facts)};
}

}  // namespace tavro::services
