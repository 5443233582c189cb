#include "shell/presence.h"

#include <gtest/gtest.h>

namespace tavro::shell {
namespace {

TEST(Presence, FullscreenSyncScriptText) {
  EXPECT_EQ(fullscreen_sync_script(true),
            "document.documentElement.dataset.tavroFullscreen = 'true'; window.dispatchEvent(new "
            "CustomEvent('tavro-fullscreen-changed', { detail: true }));");
  EXPECT_EQ(fullscreen_sync_script(false),
            "document.documentElement.dataset.tavroFullscreen = 'false'; window.dispatchEvent(new "
            "CustomEvent('tavro-fullscreen-changed', { detail: false }));");
}

}  // namespace
}  // namespace tavro::shell
