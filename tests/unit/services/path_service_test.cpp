/*
 * Drives the "path" service through ServiceCall, sending a command name with a JSON or bytes body
 * and checking the reply with answered_json or rejected_with. The cases cover edge results of each
 * path command, argument errors that name the key and command, and resolve_directory under
 * controlled XDG variables. They also cover commands the service leaves unhandled.
 * DirectoriesWithPaths changes the process environment and puts it back at its end, so its cases
 * depend on that order of steps.
 */
#include "services/path/path_service.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "service_call.h"

namespace tavro::services {
namespace {

using testing::answered_json;
using testing::rejected_with;
using testing::ServiceCall;

struct Case {
  const char* command;
  const char* body;
  // Error cases pass nullptr here, giving JSON null, which is never compared.
  Json answer;              // when `error` is empty
  std::string error = "";
};

void run_cases(const std::vector<Case>& cases) {
  // One ServiceCall and one service serve every case in order.
  ServiceCall f;
  auto service = make_path_service();
  for (const auto& c : cases) {
    auto outcome = f.run(service, c.command, c.body);
    if (c.error.empty())
      EXPECT_TRUE(answered_json(outcome, c.answer)) << c.command << " " << c.body;
    else
      EXPECT_TRUE(rejected_with(outcome, c.error)) << c.command << " " << c.body;
  }
}

TEST(PathService, EdgeCasesOverTheBridge) {
  // These answers equal those the PathText tests expect from the text functions. Note that ext
  // "txt" without a dot strips only those bytes, leaving "b.".
  run_cases({
      {"join", R"({"paths": ["a", "", "b"]})", "a/b"},
      {"join", R"({"paths": ["/usr", "../etc"]})", "/etc"},
      {"join", R"({"paths": ["a", "/b"]})", "a/b"},
      {"join", R"({"paths": []})", "."},
      {"join", R"({"paths": ["..", "a"]})", "../a"},
      {"normalize", R"({"path": "a/./b/../c/"})", "a/c/"},
      {"normalize", R"({"path": ""})", "."},
      {"normalize", R"({"path": "."})", "."},
      {"normalize", R"({"path": ".."})", ".."},
      {"normalize", R"({"path": "a/.."})", "."},
      {"normalize", R"({"path": "/"})", "/"},
      {"normalize", R"({"path": "./"})", "./"},
      {"resolve", R"({"paths": ["/tmp", "x", "..", "y"]})", "/tmp/y"},
      {"dirname", R"({"path": "/a"})", "/"},
      {"dirname", R"({"path": "a"})", ""},
      {"dirname", R"({"path": "/"})", nullptr, "path does not have a parent"},
      {"extname", R"({"path": "a.tar.gz"})", "gz"},
      {"extname", R"({"path": ".bashrc"})", nullptr, "path does not have an extension"},
      {"extname", R"({"path": "a."})", ""},
      {"basename", R"({"path": "a/b.txt", "ext": ".txt"})", "b"},
      {"basename", R"({"path": "a/b.txt", "ext": "txt"})", "b."},
      {"basename", R"({"path": "a/b/"})", "b"},
      {"basename", R"({"path": "a/b.txt", "ext": null})", "b.txt"},
      {"basename", R"({"path": "a/.."})", nullptr, "path does not have a basename"},
      {"is_absolute", R"({"path": "/x"})", true},
      {"is_absolute", R"({"path": "x"})", false},
  });
}

TEST(PathService, ArgumentsAreReadByTheirKeys) {
  const std::string codes = "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, "
                            "21, 22, 23";
  run_cases({
      {"normalize", "{}", nullptr, "invalid args `path` for command `normalize`: command normalize missing required key path"},
      {"join", R"({"path": ["a"]})", nullptr, "invalid args `paths` for command `join`: command join missing required key paths"},
      {"resolve_directory", R"({"directory": 0})", nullptr,
       "invalid args `directory` for command `resolve_directory`: invalid value: 0, " + codes},
      {"resolve_directory", R"({"directory": 24})", nullptr,
       "invalid args `directory` for command `resolve_directory`: invalid value: 24, " + codes},
      {"basename", R"({"path": "a", "ext": 5})", nullptr,
       "invalid args `ext` for command `basename`: expected a string, found the number 5"},
      {"is_absolute", R"({"path": null})", nullptr, "invalid args `path` for command `is_absolute`: expected a string, found null"},
  });
  // Type mismatches carry the reader's description after the wrapper.
  ServiceCall f;
  auto service = make_path_service();
  // A string, a negative and 70000 are all refused; only the text up to "expected " is fixed, as
  // the reader's own description follows.
  for (const char* body : {R"({"directory": "4"})", R"({"directory": -1})", R"({"directory": 70000})"}) {
    auto o = f.run(service, "resolve_directory", body);
    ASSERT_TRUE(o.reply && std::holds_alternative<runtime::ReplyError>(*o.reply)) << body;
    EXPECT_TRUE(std::get<runtime::ReplyError>(*o.reply)
                    .value.get<std::string>()
                    .starts_with("invalid args `directory` for command `resolve_directory`: expected "))
        << body;
  }
  // A raw bytes body is refused because the command reads its key from a JSON value.
  auto bytes = f.run(service, "dirname", runtime::Body(runtime::Bytes{1, 2}));
  EXPECT_TRUE(rejected_with(bytes, "invalid args `path` for command `dirname`: command dirname expected a value for key "
                                   "path but the IPC call used a bytes payload"));
}

TEST(PathService, DirectoriesWithPaths) {
  const char* saved_data = getenv("XDG_DATA_HOME");
  const char* saved_runtime = getenv("XDG_RUNTIME_DIR");
  // The values are copied because a later setenv may invalidate the pointers getenv returned.
  std::string keep_data = saved_data ? saved_data : "", keep_runtime = saved_runtime ? saved_runtime : "";
  setenv("XDG_DATA_HOME", "/var/data", 1);
  // With XDG_RUNTIME_DIR unset, directory 22 answers "unknown path" below.
  unsetenv("XDG_RUNTIME_DIR");
  // Directory 4 answers XDG_DATA_HOME itself and 14 adds app.tavro.desktop to it. An absolute path
  // replaces the directory, and a null path acts as an absent one.
  run_cases({
      {"resolve_directory", R"({"directory": 14, "path": "x/y.json"})", "/var/data/app.tavro.desktop/x/y.json"},
      {"resolve_directory", R"({"directory": 14, "path": "/etc/hosts"})", "/etc/hosts"},
      {"resolve_directory", R"({"directory": 4})", "/var/data"},
      {"resolve_directory", R"({"directory": 4, "path": null})", "/var/data"},
      {"resolve_directory", R"({"directory": 22})", nullptr, "unknown path"},
  });
  ServiceCall f;
  auto service = make_path_service();
  auto resource = f.run(service, "resolve_directory", R"({"directory": 11})");
  auto inside = f.run(service, "resolve_directory", R"({"directory": 11, "path": "../a"})");
  ASSERT_TRUE(resource.reply && inside.reply);
  auto dir = Json::parse(std::get<runtime::ReplyJson>(*resource.reply).text).get<std::string>();
  // A leading ".." is kept inside the resource directory as a "_up_" component rather than
  // climbing out of it.
  EXPECT_TRUE(answered_json(inside, dir + "/_up_/a"));
  // XDG_DATA_HOME goes back to its value or is unset again. XDG_RUNTIME_DIR is unset at this point
  // either way, so it only needs setting when it was set before.
  saved_data ? setenv("XDG_DATA_HOME", keep_data.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  if (saved_runtime) setenv("XDG_RUNTIME_DIR", keep_runtime.c_str(), 1);
}

TEST(PathService, ResolveStartsAtTheWorkingDirectory) {
  ServiceCall f;
  auto service = make_path_service();
  std::string cwd = std::filesystem::current_path().string();
  // An empty list resolves to the working directory itself.
  EXPECT_TRUE(answered_json(f.run(service, "resolve", R"({"paths": []})"), cwd));
  EXPECT_TRUE(answered_json(f.run(service, "resolve", R"({"paths": ["a", "../b"]})"), cwd + "/b"));
}

TEST(PathService, UnknownCommandsAreLeftToTheDispatcher) {
  ServiceCall f;
  auto service = make_path_service();
  // Case, a suffix or an empty name all miss: nothing is handled and no reply is sent, leaving the
  // call to whatever else the dispatcher tries.
  for (const char* command : {"sep", "Normalize", "resolve_directory2", ""}) {
    auto o = f.run(service, command, R"({"path": "a"})");
    EXPECT_FALSE(o.handled) << command;
    EXPECT_EQ(o.replies, 0) << command;
  }
  EXPECT_EQ(service.name, "path");
  EXPECT_NE(service.page_script.find("delimiter"), std::string::npos);
}

}  // namespace
}  // namespace tavro::services
