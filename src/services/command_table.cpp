/*
 * Finds the called command by name in a table and answers with its handler's result, either at
 * once on the caller's thread or through bridge::answer_async; the first entry with a matching
 * name wins.
 */
#include "services/command_table.h"

#include "bridge/arguments.h"

namespace tavro::services {

bool answer_from_table(runtime::CommandCall& call, std::span<const JsonCommand> commands) {
  for (const auto& command : commands) {
    if (command.name != call.command) continue;
    bridge::answer(call, command.run(call));
    return true;
  }
  return false;
}

bool answer_from_table_async(runtime::CommandCall& call, std::span<const JsonCommand> commands) {
  for (const auto& command : commands) {
    if (command.name != call.command) continue;
    bridge::answer_async(call, command.run);
    return true;
  }
  return false;
}

}  // namespace tavro::services
