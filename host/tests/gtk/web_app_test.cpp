// The window layer against a real X server and WebKitGTK; run by scripts/tests.d/web-windows.sh
// under Xvfb with a window manager.

#include "platform/gtk/web_app.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/main_loop.h"

namespace halvex {
namespace {

using Clock = std::chrono::steady_clock;

void pump_main_loop(std::chrono::milliseconds for_at_least = std::chrono::milliseconds(0)) {
  const auto until = Clock::now() + for_at_least;
  do {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10'000);
  } while (Clock::now() < until);
}

WebWindowSpec stage_spec() {
  WebWindowSpec spec;
  spec.label = "stage";
  spec.title = "web-app-test stage";
  spec.width = 640;
  spec.height = 360;
  spec.background = "#000000";
  return spec;
}

// The toplevel GTK window with this title, if one is alive.
GtkWindow* toplevel_titled(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* at = all; at; at = at->next) {
    auto* window = GTK_WINDOW(at->data);
    const char* t = gtk_window_get_title(window);
    if (t && title == t) found = window;
  }
  g_list_free(all);
  return found;
}

std::vector<std::string> labels(WindowRegistry& windows) {
  std::vector<std::string> out;
  for (const auto& w : windows.windows()) out.push_back(w.label);
  std::sort(out.begin(), out.end());
  return out;
}

class WebAppTest : public testing::Test {
 protected:
  WebAppTest() {
    app.set_on_window_lost(
        [this](const std::string& label, WindowLoss loss) { lost.emplace_back(label, loss); });
  }

  gtk::GlibUiThread ui;
  gtk::WebApp app{ui, gtk::WebAppSettings{}};
  std::vector<std::pair<std::string, WindowLoss>> lost;
};

TEST_F(WebAppTest, OpenCloseReopenCloseKeepsOneWindowPerLabel) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(app.create(stage_spec()), std::nullopt);
    EXPECT_EQ(app.create(stage_spec()), "a window labelled stage already exists");
    EXPECT_TRUE(app.exists("stage"));
    EXPECT_EQ(labels(app), std::vector<std::string>{"stage"});
    pump_main_loop(std::chrono::milliseconds(300));

    ASSERT_EQ(app.destroy("stage"), std::nullopt);
    // Gone at once: a report or an open right after the close finds no window of the label.
    EXPECT_FALSE(app.exists("stage"));
    EXPECT_TRUE(labels(app).empty());
    EXPECT_EQ(app.destroy("stage"), "no window labelled stage");
    pump_main_loop(std::chrono::milliseconds(100));
    EXPECT_EQ(toplevel_titled("web-app-test stage"), nullptr);
  }
  // The program's own closes are not losses.
  EXPECT_TRUE(lost.empty());
}

TEST_F(WebAppTest, TheWindowManagerClosingAWindowIsReportedAsALoss) {
  ASSERT_EQ(app.create(stage_spec()), std::nullopt);
  pump_main_loop(std::chrono::milliseconds(300));
  GtkWindow* window = toplevel_titled("web-app-test stage");
  ASSERT_NE(window, nullptr);
  // What a window manager's close does: a delete event, which GTK answers by destroying it.
  gtk_window_close(window);
  pump_main_loop(std::chrono::milliseconds(300));
  EXPECT_FALSE(app.exists("stage"));
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0], std::make_pair(std::string("stage"), WindowLoss::kClosedOutside));
  // The label is free again.
  ASSERT_EQ(app.create(stage_spec()), std::nullopt);
  ASSERT_EQ(app.destroy("stage"), std::nullopt);
  EXPECT_EQ(lost.size(), 1u);
}

}  // namespace
}  // namespace halvex

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "no display\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
