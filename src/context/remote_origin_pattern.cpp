/*
 * Compiles remote origin pattern text through the support compiler, keeping the source text beside
 * the compiled form and naming that text in any error.
 */
#include "context/command_grant.h"

namespace tavro::context {

Result<RemoteOriginPattern> RemoteOriginPattern::compile(std::string_view text) {
  auto compiled = support::compile_remote_origin_pattern(text);
  if (!compiled) return fail("invalid remote origin pattern \"" + std::string(text) + "\": " + compiled.error());
  return RemoteOriginPattern{std::string(text), std::move(*compiled)};
}

}  // namespace tavro::context
