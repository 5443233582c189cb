#pragma once
// Which page commands may run, from which pages and windows, and the URL scopes that
// limit them. Fixed when built; only the scope caches fill in later.
#include <concepts>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "context/command_grant.h"
#include "context/permission_manifest.h"

namespace tavro::context {

using CommandGrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;
using CommandScopeMap = std::map<ScopeKey, ScopeRuleSet>;
using GlobalScopeMap = std::map<std::string, ScopeRuleSet, std::less<>>;
using MatchingGrants = std::vector<const CommandGrant*>;

// A service's scope entry type reads itself from one scope item.
template <class T>
concept ScopeEntry = requires(const ScopeItem& item) {
  { T::from_scope_item(item) } -> std::same_as<Result<T>>;
};

// Converted scope entries; each is shared with the cache that made it.
template <class T>
struct TypedScope {
  std::vector<std::shared_ptr<const T>> allow;
  std::vector<std::shared_ptr<const T>> deny;
};

// Where the global scope of a command's service is kept.
inline constexpr std::string_view kAppAclKey = "__app-acl__";
std::string_view scope_owner(std::string_view command_name);

class CommandAccessTable {
 public:
  struct Parts {
    ManifestMap manifests;
    CommandGrantMap allowed;
    CommandGrantMap denied;
    CommandScopeMap command_scopes;
    GlobalScopeMap global_scopes;
    bool has_own_manifest = false;
  };
  explicit CommandAccessTable(Parts parts);

  // The grants of `command_name` that fit the caller, in table order; nullopt: refused.
  // The grants live as long as the table. Any thread: it reads only what was fixed at build.
  std::optional<MatchingGrants> check_command_access(std::string_view command_name,
                                                     std::string_view window_label,
                                                     std::string_view webview_label,
                                                     const CallOrigin& origin) const;
  bool has_own_manifest() const { return parts_.has_own_manifest; }

  template <ScopeEntry T>
  Result<TypedScope<T>> global_scope_for(std::string_view service) const {
    auto scope = erased_global_scope(service, typeid(T), &read_erased<T>);
    if (!scope) return fail(scope.error());
    return typed<T>(**scope);
  }

  template <ScopeEntry T>
  Result<TypedScope<T>> command_scope_for(const std::optional<MatchingGrants>& grants) const {
    auto scope = erased_command_scope(grants, typeid(T), &read_erased<T>);
    if (!scope) return fail(scope.error());
    return typed<T>(*scope);
  }

  const ManifestMap& manifests() const { return parts_.manifests; }
  const CommandGrantMap& allowed() const { return parts_.allowed; }
  const CommandGrantMap& denied() const { return parts_.denied; }
  const CommandScopeMap& command_scopes() const { return parts_.command_scopes; }
  const GlobalScopeMap& global_scopes() const { return parts_.global_scopes; }

 private:
  struct ErasedScope {
    std::vector<std::shared_ptr<const void>> allow, deny;
  };
  using ErasedReader = Result<std::shared_ptr<const void>> (*)(const ScopeItem&);

  template <class T>
  static Result<std::shared_ptr<const void>> read_erased(const ScopeItem& item) {
    auto entry = T::from_scope_item(item);
    if (!entry) return fail(entry.error());
    return std::shared_ptr<const void>(std::make_shared<const T>(std::move(*entry)));
  }
  template <class T>
  static TypedScope<T> typed(const ErasedScope& scope) {
    TypedScope<T> out;
    for (const auto& e : scope.allow) out.allow.push_back(std::static_pointer_cast<const T>(e));
    for (const auto& e : scope.deny) out.deny.push_back(std::static_pointer_cast<const T>(e));
    return out;
  }
  static Result<std::shared_ptr<const ErasedScope>> convert(const ScopeRuleSet& rules, ErasedReader read);

  Result<std::shared_ptr<const ErasedScope>> erased_global_scope(std::string_view service,
                                                                 std::type_index type,
                                                                 ErasedReader read) const;
  Result<ErasedScope> erased_command_scope(const std::optional<MatchingGrants>& grants,
                                           std::type_index type, ErasedReader read) const;

  // The scope caches, the one thing that changes after build; the lock never leaves the table.
  struct State {
    std::mutex mutex;
    std::map<std::type_index, std::shared_ptr<const ErasedScope>> global_cache;
    std::map<std::pair<ScopeKey, std::type_index>, std::shared_ptr<const ErasedScope>> command_cache;
  };
  Parts parts_;
  std::unique_ptr<State> state_;
};

// The program's table: 116 commands for the window `main`, from its own pages, the
// development origin and the web application's origin.
Result<CommandAccessTable> build_command_access_table(std::string_view web_app_origin);

}  // namespace tavro::context
