/*
 * Carries out the built-in menu items. run_predefined_action chooses by the item's Predefined
 * value. Editing commands go to the web views of the window's label, About builds a GtkAboutDialog
 * from the item's AboutRecord, Quit exits the app, and window commands act on the GtkWindow. Links
 * clicked in the About box pass through about_link_target and are opened on a worker thread.
 */
#include "services/menu/menu_actions.h"

#include <vector>

#include "runtime/app.h"
#include "runtime/window.h"
#include "services/menu/menu_node.h"
#include "services/opener/launch.h"
#include "support/url.h"

namespace tavro::services::menu {

namespace {

void edit(runtime::App& app, const std::string& window_label, const char* command) {
  // Runs the command on each web view whose window label matches, skipping views with no WebKit
  // widget. A label with no views gets nothing.
  for (const auto& view : app.webviews())
    if (view->window_label() == window_label && view->webkit())
      webkit_web_view_execute_editing_command(view->webkit(), command);
}

// The page names the box's link: it leaves through the opener's rule, on a worker, rather
// than the toolkit's handler, which opens any scheme.
gboolean on_about_link(GtkAboutDialog*, gchar* uri, gpointer app) {
  // The target is moved into the task so the worker owns its own copy, and the result of the open
  // is discarded.
  if (auto target = about_link_target(uri ? uri : ""))
    static_cast<runtime::App*>(app)->workers().spawn(
        [target = std::move(*target)] { (void)opener::open_with_desktop_handler(target); });
  // TRUE marks the link as handled, so the dialog's default handler never runs, even for an
  // address that was refused.
  return TRUE;
}

void show_about(runtime::App& app, GtkWindow* parent, const MenuNode& item) {
  const AboutRecord& about = item.predefined()->about;
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  auto set = [&](const std::optional<std::string>& value, void (*setter)(GtkAboutDialog*, const char*)) {
    if (value) setter(dialog, value->c_str());
  };
  set(about.name, gtk_about_dialog_set_program_name);
  set(about.version, gtk_about_dialog_set_version);
  set(about.comments, gtk_about_dialog_set_comments);
  set(about.copyright, gtk_about_dialog_set_copyright);
  set(about.license, gtk_about_dialog_set_license);
  set(about.website, gtk_about_dialog_set_website);
  set(about.website_label, gtk_about_dialog_set_website_label);
  // GTK expects a NULL-terminated array of C strings. The pointers point into about.authors, which
  // stays alive for this call.
  if (!about.authors.empty()) {
    std::vector<const char*> authors;
    for (const auto& a : about.authors) authors.push_back(a.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(dialog, authors.data());
  }
  if (about.credits) {
    const char* credits[] = {about.credits->c_str(), nullptr};
    gtk_about_dialog_add_credit_section(dialog, "Credits", credits);
  }
  // Only a picture icon becomes the logo. An icon given as a theme name is not shown.
  if (auto* logo = std::get_if<GObj<GdkPixbuf>>(&item.icon())) gtk_about_dialog_set_logo(dialog, logo->get());
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  g_signal_connect(dialog, "activate-link", G_CALLBACK(on_about_link), &app);
  // Any response, closing included, destroys the dialog, so no other code owns it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(GTK_WIDGET(dialog));
}

}  // namespace

std::optional<std::string> about_link_target(std::string_view uri) {
  auto url = support::Url::parse(uri);
  // Text that does not parse, or whose scheme the opener would not hand off, gives nullopt.
  // Otherwise the parsed URL's href is returned.
  if (!url || !opener::may_hand_off(url->scheme_view())) return std::nullopt;
  return url->href();
}

void run_predefined_action(runtime::App& app, const MenuNode& item, const std::string& window_label) {
  auto window = app.window(window_label);
  GtkWindow* gtk = window ? window->gtk() : nullptr;
  // This first switch covers actions that need no GtkWindow. About still runs with a null parent
  // and then simply has no transient parent.
  switch (item.predefined()->which) {
    case Predefined::Copy: return edit(app, window_label, WEBKIT_EDITING_COMMAND_COPY);
    case Predefined::Cut: return edit(app, window_label, WEBKIT_EDITING_COMMAND_CUT);
    case Predefined::Paste: return edit(app, window_label, WEBKIT_EDITING_COMMAND_PASTE);
    case Predefined::SelectAll: return edit(app, window_label, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case Predefined::Undo: return edit(app, window_label, WEBKIT_EDITING_COMMAND_UNDO);
    case Predefined::Redo: return edit(app, window_label, WEBKIT_EDITING_COMMAND_REDO);
    case Predefined::About: return show_about(app, gtk, item);
    case Predefined::Quit: return app.exit(0);
    default: break;
  }
  // The window actions below need the GtkWindow, so a label with no open window does nothing.
  if (!gtk) return;
  switch (item.predefined()->which) {
    case Predefined::Minimize: gtk_window_iconify(gtk); break;
    case Predefined::Maximize:
      if (gtk_window_is_maximized(gtk)) gtk_window_unmaximize(gtk);
      else gtk_window_maximize(gtk);
      break;
    case Predefined::Fullscreen:
      // Fullscreen state is read from the runtime Window, while maximised state is read from GTK.
      if (window->is_fullscreen()) gtk_window_unfullscreen(gtk);
      else gtk_window_fullscreen(gtk);
      break;
    case Predefined::Hide: window->hide(); break;
    // Closing asks first, so a page that listens for the close request still decides.
    case Predefined::CloseWindow: gtk_window_close(gtk); break;
    default: break;  // no counterpart on this desktop
  }
}

}  // namespace tavro::services::menu
