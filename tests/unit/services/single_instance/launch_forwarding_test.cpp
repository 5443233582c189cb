#include "services/single_instance/launch_forwarding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "services/single_instance/instance_bus.h"

namespace tavro::services::single_instance {
namespace {

constexpr char kName[] = "app.tavro.test.SingleInstance";
constexpr char kPrefix[] = "failed to forward arguments to the running instance: ";

// A private message bus whose service directory can start kName on demand: the
// program in it adds a line to a file each time it runs, so a call that let the bus start
// a service shows. It fails on purpose: the bus then answers the start at once instead of
// waiting out its activation timeout for a name that never comes.
class PrivateBus {
 public:
  PrivateBus() {
    GCharPtr made(g_dir_make_tmp("tavro-bus-XXXXXX", nullptr));
    dir_ = made.get();
    std::ofstream(dir_ + "/name.service") << "[D-BUS Service]\nName=" << kName << "\nExec=/bin/sh -c \"echo >> "
                                          << started_mark() << "; exit 1\"\n";
    std::ofstream(dir_ + "/bus.conf")
        << "<busconfig><type>session</type><listen>unix:dir=" << dir_ << "</listen><servicedir>" << dir_
        << "</servicedir><policy context=\"default\"><allow send_destination=\"*\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>";
    GError* error = nullptr;
    daemon_ = GObj<GSubprocess>(adopt_ref, g_subprocess_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error, "dbus-daemon",
                                                            "--nofork", "--print-address=1",
                                                            ("--config-file=" + dir_ + "/bus.conf").c_str(), nullptr));
    if (!daemon_) ADD_FAILURE() << error->message;
    GObj<GDataInputStream> out(adopt_ref, g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get())));
    GCharPtr line(g_data_input_stream_read_line(out.get(), nullptr, nullptr, nullptr));
    address_ = line ? line.get() : "";
  }
  ~PrivateBus() {
    if (daemon_) {
      g_subprocess_force_exit(daemon_.get());
      g_subprocess_wait(daemon_.get(), nullptr, nullptr);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  GObj<GDBusConnection> connect() const {
    return GObj<GDBusConnection>(adopt_ref, g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
  }
  std::string started_mark() const { return dir_ + "/started"; }
  // Has the bus start the service and waits until it has run and ended; then the number
  // of times it has run so far.
  int start_service_and_count(GDBusConnection* connection) const {
    GVariantPtr(g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "StartServiceByName",
                                            g_variant_new("(su)", kName, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                            nullptr, nullptr));
    std::ifstream in(started_mark());
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

 private:
  std::string dir_;
  std::string address_;
  GObj<GSubprocess> daemon_;
};

// Holds kName on its own connection and thread, answers ExecuteCallback with `error`
// (none: an empty return) and keeps the body it got.
class Owner {
 public:
  Owner(const PrivateBus& bus, const char* error) : connection_(bus.connect()), error_(error) {
    g_main_context_push_thread_default(context_);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        (std::string("<node>") + kInterfaceXml + "</node>").c_str(), nullptr);
    g_dbus_connection_register_object(connection_.get(), instance_object_path(kName).c_str(),
                                      g_dbus_node_info_lookup_interface(node, kInterface), &vtable, this, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
    GVariantPtr(g_dbus_connection_call_sync(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kName, 4u),
                                            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    thread_ = std::thread([this] {
      while (!done_) g_main_context_iteration(context_, TRUE);
    });
  }
  ~Owner() {
    done_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
    g_main_context_unref(context_);
  }
  std::string body;

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Owner*>(data);
    GCharPtr text(g_variant_print(parameters, FALSE));
    self->body = text.get();
    if (self->error_)
      g_dbus_method_invocation_return_dbus_error(invocation, "org.example.Refused", self->error_);
    else
      g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GObj<GDBusConnection> connection_;
  const char* error_;
  GMainContext* context_ = g_main_context_new();
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

std::string quoted_working_directory() {
  return "'" + std::filesystem::current_path().string() + "'";
}

TEST(ForwardLaunch, NobodyHoldsTheNameAndNothingIsStarted) {
  PrivateBus bus;
  auto connection = bus.connect();
  ASSERT_TRUE(connection);
  Forwarding sent = forward_launch(connection.get(), kName, {"tavro"});
  EXPECT_EQ(sent.outcome, Forwarding::no_owner) << sent.error;
  EXPECT_TRUE(sent.error.starts_with(kPrefix)) << sent.error;
  // The bus handles one connection's calls in order: a start the forward had set off
  // would have run before the one asked for here.
  EXPECT_EQ(bus.start_service_and_count(connection.get()), 1);
}

TEST(ForwardLaunch, TheOwnerGetsTheArgumentsAsTextAndTheWorkingDirectory) {
  PrivateBus bus;
  Owner owner(bus, nullptr);
  auto connection = bus.connect();
  ASSERT_TRUE(connection);
  Forwarding sent = forward_launch(connection.get(), kName, {"/opt/tavro", "caf\xc3\xa9", "\xff-x", ""});
  EXPECT_EQ(sent.outcome, Forwarding::handed_over) << sent.error;
  EXPECT_EQ(owner.body, "(['/opt/tavro', 'caf\xc3\xa9', '\xef\xbf\xbd-x', ''], " + quoted_working_directory() + ")");
}

TEST(ForwardLaunch, AnOwnerThatRefusesIsAFailureWithItsReason) {
  PrivateBus bus;
  Owner owner(bus, "not now");
  auto connection = bus.connect();
  ASSERT_TRUE(connection);
  Forwarding sent = forward_launch(connection.get(), kName, {"tavro"});
  EXPECT_EQ(sent.outcome, Forwarding::failed);
  EXPECT_EQ(sent.error, std::string(kPrefix) + "GDBus.Error:org.example.Refused: not now");
}

// A call that timed out went out and may yet be acted on: its text must not say it failed.
TEST(ForwardLaunch, AFailureSaysOnlyWhatThisLaunchKnows) {
  const std::string unanswered = "the running instance did not answer in time; it may still act on this launch";
  struct Case {
    GError* error;
    Forwarding::Outcome outcome;
    std::string text;
  } cases[] = {
      {g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Timeout was reached"), Forwarding::failed, unanswered},
      {g_dbus_error_new_for_dbus_error("org.freedesktop.DBus.Error.NameHasNoOwner", "no one"), Forwarding::no_owner,
       std::string(kPrefix) + "GDBus.Error:org.freedesktop.DBus.Error.NameHasNoOwner: no one"},
      {g_dbus_error_new_for_dbus_error("org.example.Refused", "not now"), Forwarding::failed,
       std::string(kPrefix) + "GDBus.Error:org.example.Refused: not now"},
      {g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "The connection is closed"), Forwarding::failed,
       std::string(kPrefix) + "The connection is closed"},
  };
  for (auto& c : cases) {
    GErrorPtr error(c.error);
    SCOPED_TRACE(error->message);
    Forwarding judged = forwarding_failure(error);
    EXPECT_EQ(judged.outcome, c.outcome);
    EXPECT_EQ(judged.error, c.text);
  }
}

}  // namespace
}  // namespace tavro::services::single_instance
