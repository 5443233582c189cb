/*
 * Decides whether a command may run for a given origin and pair of labels, and builds the scopes
 * that go with that decision. check_command_access first lets any denial whose origin agrees veto
 * the command. It then keeps every allowed grant whose origin and labels both agree, and those
 * grants feed erased_command_scope, which joins their scopes. Rule sets are turned into
 * type-erased allow and deny lists by a reader the caller supplies. Results are cached per entry
 * type for global scopes, and per scope key and type for command scopes. Both caches sit under one
 * mutex in a State that the const methods share.
 */
#include "context/access_table.h"

#include "support/wildcard.h"

namespace tavro::context {
namespace {

bool origins_agree(const std::variant<Local, RemoteOriginPattern>& granted, const CallOrigin& origin) {
  // A local grant matches only a local call. A remote pattern matches only a remote call whose URL
  // it accepts.
  if (std::holds_alternative<Local>(granted)) return std::holds_alternative<Local>(origin);
  const auto* remote = std::get_if<Remote>(&origin);
  return remote && std::get<RemoteOriginPattern>(granted).matches(remote->url);
}

bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& p : patterns)
    if (support::wildcard_match(p, label)) return true;
  return false;
}

// A grant passes when its web-view patterns match the web view or its window patterns match the
// window. A grant with both lists empty matches no call.
bool labels_agree(const CommandGrant& grant, std::string_view window, std::string_view webview) {
  return any_label_matches(grant.webview_labels, webview) ||
         any_label_matches(grant.window_labels, window);
}

}  // namespace

std::string_view scope_owner(std::string_view command_name) {
  constexpr std::string_view prefix = "plugin:";
  // A name without the plugin prefix belongs to the app's key.
  if (!command_name.starts_with(prefix)) return kAppAclKey;
  std::string_view rest = command_name.substr(prefix.size());
  // The owner ends at the first '|', so "plugin:fs|read" gives "fs". Without a '|', find returns
  // npos and the whole rest is the owner.
  return rest.substr(0, rest.find('|'));
}

CommandAccessTable::CommandAccessTable(Parts parts)
    : parts_(std::move(parts)), state_(std::make_unique<State>()) {}

std::optional<MatchingGrants> CommandAccessTable::check_command_access(std::string_view name,
                                                                       std::string_view window_label,
                                                                       std::string_view webview_label,
                                                                       const CallOrigin& origin) const {
  // Denials weigh the origin only, never the labels.
  if (auto denied = parts_.denied.find(name); denied != parts_.denied.end())
    for (const CommandGrant& grant : denied->second)
      if (origins_agree(grant.origin, origin)) return std::nullopt;

  auto allowed = parts_.allowed.find(name);
  // A command with no allow entry is refused, even when nothing denies it.
  if (allowed == parts_.allowed.end()) return std::nullopt;
  MatchingGrants kept;
  for (const CommandGrant& grant : allowed->second)
    if (origins_agree(grant.origin, origin) && labels_agree(grant, window_label, webview_label))
      kept.push_back(&grant);
  // nullopt means refused. A value holds at least one pointer, and each points into parts_.
  if (kept.empty()) return std::nullopt;
  return kept;
}

Result<std::shared_ptr<const CommandAccessTable::ErasedScope>> CommandAccessTable::convert(
    const ScopeRuleSet& rules, ErasedReader read) {
  auto scope = std::make_shared<ErasedScope>();
  // Allow items first, then deny items, each in order; the first failure ends it.
  for (auto [items, out] : {std::pair{&rules.allow, &scope->allow}, std::pair{&rules.deny, &scope->deny}})
    for (const ScopeItem& item : *items) {
      auto entry = read(item);
      // On failure the partly built scope is dropped, and nothing of it is returned or cached.
      if (!entry) return fail(entry.error());
      out->push_back(std::move(*entry));
    }
  return std::shared_ptr<const ErasedScope>(std::move(scope));
}

Result<std::shared_ptr<const CommandAccessTable::ErasedScope>> CommandAccessTable::erased_global_scope(
    std::string_view service, std::type_index type, ErasedReader read) const {
  std::lock_guard guard(state_->mutex);
  // One entry type belongs to one service, so the type alone keys the cache.
  if (auto hit = state_->global_cache.find(type); hit != state_->global_cache.end()) return hit->second;
  // A service with no rules converts to an empty scope, which is cached like any other.
  static const ScopeRuleSet kNoRules;
  auto rules = parts_.global_scopes.find(service);
  auto scope = convert(rules == parts_.global_scopes.end() ? kNoRules : rules->second, read);
  if (!scope) return scope;  // not cached: the next call tries again
  state_->global_cache.emplace(type, *scope);
  return scope;
}

Result<CommandAccessTable::ErasedScope> CommandAccessTable::erased_command_scope(
    const std::optional<MatchingGrants>& grants, std::type_index type, ErasedReader read) const {
  ErasedScope joined;
  // A refused call has no grants and yields an empty scope, not an error.
  if (!grants) return joined;
  for (const CommandGrant* grant : *grants) {
    // A grant without a scope key adds nothing.
    if (!grant->scope_key) continue;
    std::shared_ptr<const ErasedScope> scope;
    {
      // The lock covers lookup, conversion and insertion, so `read` runs while the lock is held
      // and no key and type pair is converted twice.
      std::lock_guard guard(state_->mutex);
      auto cache_key = std::make_pair(*grant->scope_key, type);
      if (auto hit = state_->command_cache.find(cache_key); hit != state_->command_cache.end()) {
        scope = hit->second;
      } else if (auto rules = parts_.command_scopes.find(*grant->scope_key);
                 rules != parts_.command_scopes.end()) {
        auto converted = convert(rules->second, read);
        // One failing grant fails the whole join and discards everything earlier grants added.
        if (!converted) return fail(converted.error());
        scope = *converted;
        state_->command_cache.emplace(cache_key, scope);
      }
    }
    // A scope key with no rule set adds nothing and is not cached, so it is looked up again on the
    // next call.
    if (!scope) continue;
    // Entries are appended in grant order, and duplicates across grants are kept.
    joined.allow.insert(joined.allow.end(), scope->allow.begin(), scope->allow.end());
    joined.deny.insert(joined.deny.end(), scope->deny.begin(), scope->deny.end());
  }
  return joined;
}

}  // namespace tavro::context
