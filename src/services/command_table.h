#pragma once
// Services whose commands each answer with JSON: a table from command name to handler.
#include <span>
#include <string_view>

#include "runtime/command.h"
#include "support/json.h"
#include "support/result.h"

namespace tavro::services {

struct JsonCommand {
  std::string_view name;
  Result<Json> (*run)(runtime::CommandCall&);
};

// Runs the entry named by the call and answers with its result; false, leaving the call
// unanswered, when no entry has that name.
bool answer_from_table(runtime::CommandCall& call, std::span<const JsonCommand> commands);

// The same, with the entry run on a worker thread.
bool answer_from_table_async(runtime::CommandCall& call, std::span<const JsonCommand> commands);

}  // namespace tavro::services
