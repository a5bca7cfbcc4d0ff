/*
 * Tests the texture registrar, which turns frames marked on any thread into a signal on the
 * platform thread and copies registered pixel buffers into images. Also tests the plugin
 * registrar, which owns its plugins and destroys them in reverse order of addition.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/plugin_registrar.h"
#include "engine/texture_registrar.h"
#include "test_support.h"

using namespace marrowvane;
using marrowvane::test::RunUntil;

namespace {

TEST(TextureRegistrar, FramesMarkedFromAnyThreadReachViewsOnThePlatformThread) {
  TextureRegistrar registrar;
  std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 255};  // 2x1: red, green
  PixelBuffer frame{pixels.data(), 2, 1};
  // The callback ignores the requested size and always returns the same 2x1 frame.
  PixelBufferTexture texture([&](size_t, size_t) { return &frame; });
  const int64_t id = registrar.RegisterTexture(&texture);

  std::vector<qint64> announced;
  QObject::connect(&registrar, &TextureRegistrar::frameAvailable, [&](qint64 t) { announced.push_back(t); });
  std::thread producer([&] {
    EXPECT_TRUE(registrar.MarkTextureFrameAvailable(id));
    EXPECT_TRUE(registrar.MarkTextureFrameAvailable(id));  // folded into one announcement
    // An id that was never registered is refused.
    EXPECT_FALSE(registrar.MarkTextureFrameAvailable(id + 100));
  });
  producer.join();
  ASSERT_TRUE(RunUntil([&] { return !announced.empty(); }));
  // Two marks from the producer thread gave one announcement of the id.
  EXPECT_EQ(announced, std::vector<qint64>{id});

  QImage image = registrar.CopyFrame(id, QSize(2, 1));
  ASSERT_EQ(image.size(), QSize(2, 1));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(1, 0), QColor(Qt::green));

  bool released = false;
  EXPECT_TRUE(registrar.UnregisterTexture(id, [&] { released = true; }));
  EXPECT_FALSE(released);  // later, on the platform thread
  ASSERT_TRUE(RunUntil([&] { return released; }));
  // After the release the texture is gone: copies are null and marks are refused.
  EXPECT_TRUE(registrar.CopyFrame(id, QSize(2, 1)).isNull());
  EXPECT_FALSE(registrar.MarkTextureFrameAvailable(id));
}

struct Recorder : Plugin {
  Recorder(std::vector<int>& order, int n) : order(order), n(n) {}
  // Records its number on destruction, which shows the order plugins are destroyed in.
  ~Recorder() override { order.push_back(n); }
  std::vector<int>& order;
  int n;
};

TEST(PluginRegistrar, OwnsItsPluginsAndDestroysThemLastAddedFirst) {
  std::vector<int> order;
  MessengerLink link;
  {
    auto registrar = std::make_unique<PluginRegistrar>("Test", &link.host(), nullptr);
    // FromRef maps the opaque reference back to the same registrar.
    EXPECT_EQ(PluginRegistrar::FromRef(registrar->ref()), registrar.get());
    registrar->AddPlugin(std::make_unique<Recorder>(order, 1));
    registrar->AddPlugin(std::make_unique<Recorder>(order, 2));
    EXPECT_TRUE(order.empty());
  }
  // Leaving the scope destroyed the registrar, and the plugin added last went first.
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

}  // namespace
