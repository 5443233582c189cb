/*
 * Reads menu icon values from JSON. A string that exactly matches a name in the fixed kNative
 * table becomes a NativeIcon holding its theme name, and anything else must read as an image
 * value. The lookup is a linear scan over kNative.
 */
#include "services/menu/menu_icon.h"

#include <utility>

namespace tavro::services::menu {

namespace {

// Closest freedesktop names; every one is in the standard icon naming set or in the themes
// Debian installs by default.
constexpr std::pair<std::string_view, std::string_view> kNative[] = {
    {"Add", "list-add"},
    {"Advanced", "preferences-other"},
    {"Bluetooth", "bluetooth"},
    {"Bookmarks", "user-bookmarks"},
    {"Caution", "dialog-warning"},
    {"ColorPanel", "preferences-color"},
    {"ColumnView", "view-column"},
    {"Computer", "computer"},
    {"EnterFullScreen", "view-fullscreen"},
    {"Everyone", "system-users"},
    {"ExitFullScreen", "view-restore"},
    {"FlowView", "view-grid"},
    {"Folder", "folder"},
    {"FolderBurnable", "folder-publicshare"},
    {"FolderSmart", "folder-saved-search"},
    {"FollowLinkFreestanding", "go-jump"},
    {"FontPanel", "preferences-desktop-font"},
    {"GoLeft", "go-previous"},
    {"GoRight", "go-next"},
    {"Home", "user-home"},
    {"IChatTheater", "video-display"},
    {"IconView", "view-grid"},
    {"Info", "dialog-information"},
    {"InvalidDataFreestanding", "dialog-error"},
    {"LeftFacingTriangle", "pan-start"},
    {"ListView", "view-list"},
    {"LockLocked", "changes-prevent"},
    {"LockUnlocked", "changes-allow"},
    {"MenuMixedState", "list-remove"},
    {"MenuOnState", "object-select"},
    {"MobileMe", "network-server"},
    {"MultipleDocuments", "edit-copy"},
    {"Network", "network-workgroup"},
    {"Path", "folder-open"},
    {"PreferencesGeneral", "preferences-system"},
    {"QuickLook", "edit-find"},
    {"RefreshFreestanding", "view-refresh"},
    {"Refresh", "view-refresh"},
    {"Remove", "list-remove"},
    {"RevealFreestanding", "system-search"},
    {"RightFacingTriangle", "pan-end"},
    {"Share", "emblem-shared"},
    {"Slideshow", "media-playback-start"},
    {"SmartBadge", "emblem-favorite"},
    {"StatusAvailable", "user-available"},
    {"StatusNone", "user-offline"},
    {"StatusPartiallyAvailable", "user-away"},
    {"StatusUnavailable", "user-busy"},
    {"StopProgressFreestanding", "process-stop"},
    {"StopProgress", "process-stop"},
    {"TrashEmpty", "user-trash"},
    {"TrashFull", "user-trash-full"},
    {"User", "avatar-default"},
    {"UserAccounts", "system-users"},
    {"UserGroup", "system-users"},
    {"UserGuest", "avatar-default"},
};
// The entry count is pinned, so adding or removing an entry without updating this check fails to
// compile.
static_assert(std::size(kNative) == 56);

}  // namespace

std::optional<std::string_view> native_icon_theme_name(std::string_view name) {
  // The match is exact and case-sensitive. Several names share one theme name, for example Refresh
  // and RefreshFreestanding both give view-refresh.
  for (auto [native, theme] : kNative)
    if (native == name) return theme;
  return std::nullopt;
}

Result<MenuIconValue> read_menu_icon(const Json& value) {
  // Only a string can be a native name. A string not in the table, like any value that is not a
  // string, is tried as an image value.
  if (value.is_string())
    if (auto theme = native_icon_theme_name(value.get_ref<const std::string&>()))
      return MenuIconValue(NativeIcon{std::string(*theme)});
  auto image = read_image_value(value);
  // The image reader's own error is replaced by a fixed text naming the untagged MenuIconValue
  // variants.
  if (!image) return fail("data did not match any variant of untagged enum MenuIconValue");
  return MenuIconValue(std::move(*image));
}

}  // namespace tavro::services::menu
