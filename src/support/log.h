#pragma once
// The process-wide log: any layer, on any thread, submits a record (level, target,
// message). A record below the threshold costs one comparison, made at compile time for a
// fixed level. Until a sink is installed, records go nowhere.
#include <memory>
#include <string_view>

namespace tavro::support::log {

// Most to least severe; the numeric order is what the threshold compares.
enum class Level { Error = 1, Warn, Info, Debug, Trace };

inline constexpr Level kThreshold = Level::Info;
inline constexpr bool enabled(Level level) { return level <= kThreshold; }

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// Where the records at or above the threshold go. Called from any thread at once.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(Level level, std::string_view target, std::string_view message) = 0;
};

// Makes `sink` the process's sink; nullptr makes records go nowhere again. A replaced
// sink is never destroyed: other threads may be writing through it until the process ends.
void install(std::unique_ptr<Sink> sink);

// Hands the record to the installed sink, whatever its level; write() is the way in.
void submit(Level level, std::string_view target, std::string_view message);

inline void write(Level level, std::string_view target, std::string_view message) {
  if (enabled(level)) submit(level, target, message);
}
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }
inline void trace(std::string_view target, std::string_view message) { write(Level::Trace, target, message); }

}  // namespace tavro::support::log
