#include "shell/gtk/dmabuf_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvane::shell::gtk {
namespace {

TEST(DmabufRenderer, IsSkippedOnlyWithCompositingOffAndNoEngineVariableOfTheUsers) {
  struct Case {
    Compositing compositing;
    std::vector<const char*> environment;
    bool wasted;
  };
  const Case cases[] = {
      {Compositing::off, {}, true},
      {Compositing::off, {"HOME=/home/me", "WEBKIT=1", "MY_WEBKIT_DIR=/x", "webkit_x=1"}, true},
      {Compositing::off, {"HOME=/home/me", "WEBKIT_DISABLE_DMABUF_RENDERER=0"}, false},
      {Compositing::off, {"WEBKIT_DISABLE_COMPOSITING_MODE=1"}, false},
      {Compositing::off, {"WEBKIT_DISABLE_DMABUF_RENDERER="}, false},
      {Compositing::off, {"WEBKIT_INSPECTOR_SERVER=127.0.0.1:9222", "PATH=/usr/bin"}, false},
      {Compositing::engine_default, {}, false},
      {Compositing::engine_default, {"HOME=/home/me"}, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> environment = c.environment;
    environment.push_back(nullptr);
    std::string listed;
    for (const char* entry : c.environment) listed += std::string(entry) + " ";
    EXPECT_EQ(dmabuf_renderer_is_wasted(c.compositing, environment.data()), c.wasted)
        << "compositing " << (c.compositing == Compositing::off ? "off" : "default")
        << ", environment: " << listed;
  }
}

}  // namespace
}  // namespace talvane::shell::gtk
