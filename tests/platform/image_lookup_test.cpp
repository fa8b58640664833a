// Images by name: none headless, the installed lookup's otherwise, and a swap while other
// threads look images up.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/image/ImageLookup.h"

namespace {

// Knows one icon: a 2x1 picture.
class OneIcon : public ImageLookup {
 public:
  std::optional<QXImage> imageNamed(const std::string& name) override {
    ++asked;
    if (name != "ZUZIZ_PlayerIcons_00000") return std::nullopt;
    return QXImage::fromRGB(2, 1, {255, 0, 0, 0, 0, 255});
  }
  std::atomic<int> asked{0};
};

TEST(ImageLookupTest, HeadlessHasNoneAndAnInstalledLookupAnswersUntilRemoved) {
  EXPECT_FALSE(Draw::getImage("ZUZIZ_PlayerIcons_00000"));
  auto icons = std::make_shared<OneIcon>();
  const auto previous = setImageLookup(icons);
  const std::optional<QXImage> icon = Draw::getImage("ZUZIZ_PlayerIcons_00000");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width(), 2);
  EXPECT_EQ(icon->height(), 1);
  EXPECT_FALSE(Draw::getImage("Vexlo_CutBehavior_00003"));
  EXPECT_EQ(setImageLookup(nullptr), icons);
  EXPECT_FALSE(Draw::getImage("ZUZIZ_PlayerIcons_00000"));
  EXPECT_EQ(icons->asked, 2);
  setImageLookup(previous);
}

TEST(ImageLookupTest, SwappingWhileOtherThreadsLookUpIsSafe) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i)
    callers.emplace_back([&] {
      while (!stop) Draw::getImage("ZUZIZ_PlayerIcons_00000");
    });
  // Each lookup installed here is dropped by the next swap while callers may hold it.
  int answered = 0;
  for (int i = 0; i < 200; ++i) {
    auto icons = std::make_shared<OneIcon>();
    setImageLookup(icons);
    std::this_thread::yield();
    answered += setImageLookup(nullptr) == icons;
  }
  stop = true;
  for (auto& t : callers) t.join();
  EXPECT_EQ(answered, 200);
}

}  // namespace
