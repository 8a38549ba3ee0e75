// UIEventInvoker: a binding fires the click handlers of the button on the invoker's object.
#include <gtest/gtest.h>

#include "lua/UIEventInvoker.h"
#include "platform/engine/Button.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "tests/lua/LuaTestSupport.h"

namespace lua::test {
namespace {

class UIEventInvokerTest : public ::testing::Test {
 protected:
  QuietLog quiet;
  engine::Engine eng;
};

TEST_F(UIEventInvokerTest, FiresTheButtonsClickHandlersAsAClickWould) {
  engine::SceneObject* go = eng.CreateObject("ok");
  auto* button = go->AddComponent<engine::Button>();
  int clicks = 0;
  button->AddOnClick([&] { ++clicks; });
  button->AddOnClick([&] { clicks += 10; });
  auto* invoker = go->AddComponent<UIEventInvoker>();
  EXPECT_EQ(invoker->button(), button);
  invoker->ButtonClicked();
  EXPECT_EQ(clicks, 11);

  // Bound to another control's event: clicking that one clicks this one.
  auto* other = eng.CreateObject("other")->AddComponent<engine::Button>();
  other->AddOnClick([invoker] { invoker->ButtonClicked(); });
  other->Click();
  EXPECT_EQ(clicks, 22);

  button->interactable = false;  // as a click would: a button that cannot be clicked ignores it
  invoker->ButtonClicked();
  EXPECT_EQ(clicks, 22);
}

TEST_F(UIEventInvokerTest, WithoutAButtonOrHandlersNothingHappens) {
  engine::SceneObject* go = eng.CreateObject("plain");
  auto* invoker = go->AddComponent<UIEventInvoker>();
  EXPECT_EQ(invoker->button(), nullptr);
  invoker->ButtonClicked();  // no button: nothing, no error

  auto* button = go->AddComponent<engine::Button>();  // found on the next use
  invoker->ButtonClicked();  // no handlers: nothing
  EXPECT_EQ(invoker->button(), button);
  int clicks = 0;
  button->AddOnClick([&] { ++clicks; });
  invoker->ButtonClicked();
  EXPECT_EQ(clicks, 1);

  eng.Destroy(button);
  eng.FlushDestroyed();
  EXPECT_EQ(invoker->button(), nullptr);
  invoker->ButtonClicked();
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace lua::test
