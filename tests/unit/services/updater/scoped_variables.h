#pragma once
// Environment variables a test sets for its own duration.
#include <stdlib.h>

#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <utility>

namespace tavro::services::updater::testing {

// Sets the variables of `names` that a test gives values, clears the others, and puts every
// one of them back as it was at the end.
class ScopedVariables {
 public:
  ScopedVariables(std::span<const char* const> names,
                  std::initializer_list<std::pair<std::string, std::string>> values)
      : names_(names) {
    for (const char* name : names_) {
      if (const char* old = ::getenv(name)) saved_[name] = old;
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ScopedVariables(const ScopedVariables&) = delete;
  ScopedVariables& operator=(const ScopedVariables&) = delete;
  ~ScopedVariables() {
    for (const char* name : names_) {
      auto it = saved_.find(name);
      if (it != saved_.end()) ::setenv(name, it->second.c_str(), 1);
      else ::unsetenv(name);
    }
  }

 private:
  std::span<const char* const> names_;
  std::map<std::string, std::string> saved_;
};

}  // namespace tavro::services::updater::testing
