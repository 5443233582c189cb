#pragma once
// Services whose commands each answer with JSON: a table from command name to handler.
#include <span>
#include <string_view>

#include "bridge/arguments.h"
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

// Commands that also work on their service's own state.
template <class State>
struct StateCommand {
  std::string_view name;
  Result<Json> (*run)(State&, runtime::CommandCall&);
};

template <class State>
bool answer_from_table(runtime::CommandCall& call, std::span<const StateCommand<State>> commands, State& state) {
  for (const auto& command : commands) {
    if (command.name != call.command) continue;
    bridge::answer(call, command.run(state, call));
    return true;
  }
  return false;
}

}  // namespace tavro::services
