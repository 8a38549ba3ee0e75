// Scripts using UI widgets, layout and input as game scripts do: events reach script handlers
// from injected taps, drags and keys; layout groups place children at the expected rectangles;
// a recycling list of 10 000 rows keeps a bounded object count while scrolling.
#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/ScriptCases.h"

namespace engine::test {
namespace {

// Plays a user's part against the widgets: Lua cases build UI objects, inject taps, drags, keys
// and text through C++ functions, and check what the script handlers and properties report.
// Injected input waits for the next frame, so a case often injects in its check and the following
// case, with one frame of its own, looks at the effect through cases[n]. That makes the order of
// the cases, their indices and their frame counts part of the test. Layout is checked without
// input, by rebuilding and comparing world rectangles.
class ScriptUITest : public ScriptCasesTest {
 protected:
  // Replaces the fixture's start so that the input functions and rectangle helpers exist before
  // RunCases loads a table that uses them. The environment is only available after Start.
  void SetUp() override {
    Start(std::string(lua::test::kRecordingEntry) + kCaseHelpers);
    script::LuaEnv& env = *manager->Environment();
    // What a player does, for the scripts of the cases (delivered in the next frame).
    env.SetGlobal("tap", std::function<void(float, float)>([this](float x, float y) { eng.events().InjectTap(0, {x, y}); }));
    // press, drag and release all use pointer 0, the same one as tap, so consecutive calls form
    // one gesture. A release has to follow a press before the next gesture begins.
    env.SetGlobal("press", std::function<void(float, float)>([this](float x, float y) { eng.events().InjectPointerDown(0, {x, y}); }));
    env.SetGlobal("drag", std::function<void(float, float)>([this](float x, float y) { eng.events().InjectPointerMove(0, {x, y}); }));
    env.SetGlobal("release", std::function<void(float, float)>([this](float x, float y) { eng.events().InjectPointerUp(0, {x, y}); }));
    // A whole key press, down and up in the same frame: the script then sees GetKeyDown and
    // GetKeyUp true but GetKey false.
    env.SetGlobal("key", std::function<void(std::string)>([this](std::string k) { eng.input().InjectKeyPress(k); }));
    // Characters travel apart from keys. An input field gets its letters from here, while
    // Backspace and Return have to come through key.
    env.SetGlobal("typeText", std::function<void(std::string)>([this](std::string t) { eng.input().InjectText(t); }));
    // Lets the recycling test compare the number of engine objects before and during scrolling,
    // which would show rows being created instead of reused.
    env.SetGlobal("objectCount", std::function<int()>([this] { return static_cast<int>(eng.objectCount()); }));
    // The canvas fills the 1080 x 1920 screen, so widget corners are screen positions.
    Lua(std::string(kUiWidgetHelpers) + R"(
      function corners(go)
        local c = go.rectTransform:GetWorldCorners()
        return c[1].x, c[1].y, c[3].x - c[1].x, c[3].y - c[1].y
      end
      function expectRect(go, x, y, w, h)
        local cx, cy, cw, ch = corners(go)
        near(cx, x, 1e-3, go.name .. ' x') near(cy, y, 1e-3, go.name .. ' y')
        near(cw, w, 1e-3, go.name .. ' width') near(ch, h, 1e-3, go.name .. ' height')
      end
    )");
  }
};

// Covers one widget after another, with positions chosen so that a tap clearly hits or misses. The
// button spans x 100 to 300 and y 100 to 180, so (150, 140) counts and (900, 900) does not. Its
// second tap is injected after interactable was cleared and is judged in case 2. There,
// interactable is set again before Click(), so only the removed listener can explain that the
// count stays 1. The input field goes through cases 5 to 8 the same way, one injected action per
// frame.
TEST_F(ScriptUITest, WidgetEventsReachScriptHandlers) {
  // The limit of 5 counts characters, not bytes: "héllo" takes 6 bytes in UTF-8 and is kept whole.
  // The slider spans x 100 to 500, so a press at 400 gives 300 / 400 * 10 = 7.5, and press, drag
  // and release still act one by one within a single frame. The tap at x 300 falls on the second
  // tab, 200 to 400. Dropdown items are 50 high and hang below y 1500, so the third covers 1350 to
  // 1400 and its middle is 1500 - 100 - 25 = 1375; values count from 0, so it is 2.
  auto failures = RunCases(R"(
    cases = {
      {name = 'button click', run = function(c)
        c.go = widget('Play', 100, 100, 200, 80)
        c.button = c.go:AddComponent('Button')
        c.clicks = 0
        c.id = c.button:OnClick(function() c.clicks = c.clicks + 1 end)
        tap(150, 140)
        tap(900, 900)
      end, frames = 1, check = function(c)
        expect(c.clicks, 1, 'one tap on the button')
        c.button.interactable = false
        tap(150, 140)
      end},
      {name = 'a button that is not interactable', frames = 1, check = function()
        local c = cases[1]
        expect(c.clicks, 1)
        c.button.interactable = true
        c.button:RemoveListener(c.id)
        c.button:Click()
        expect(c.clicks, 1, 'removed listeners stay quiet')
        expectRaise('Button.OnClick: expected a function', function() c.button:OnClick(nil) end)
      end},
      {name = 'image sprite, native size, fill, colour', run = function()
        local go = widget('Icon', 0, 0, 10, 10)
        local img = go:GetComponent('Image')
        img.sprite = Sprite('coin', 64, 48)
        img:SetNativeSize()
        expectRect(go, 0, 0, 64, 48)
        expect(img.sprite.name, 'coin')
        img.fillAmount = 2
        expect(img.fillAmount, 1)
        img.fillAmount = 0.25
        near(img.fillAmount, 0.25)
        expectRaise('Image.fillAmount', function() img.fillAmount = 0 / 0 end)
        img.color = Color(1, 0, 0, 0.5)
        near(img.color.a, 0.5)
        img.type = 'Filled'
        expect(img.type, ImageType.Filled)
        expectRaise('Image.type', function() img.type = 12 end)
        expectRaise('Sprite', function() Sprite('x', -1, 2) end)
      end},
      {name = 'text', run = function()
        local t = widget('Label', 0, 0, 10, 10):AddComponent('Text')
        t.text = 'Hello\nWorld!'
        t.fontSize = 20
        near(t.preferredWidth, 60) near(t.preferredHeight, 48)
        expectRaise('Text.fontSize', function() t.fontSize = 0 end)
      end},
      {name = 'input field typing, limits and submit', run = function(c)
        c.go = widget('Name', 100, 400, 400, 60)
        c.field = c.go:AddComponent('InputField')
        c.field.characterLimit = 5
        c.log = {}
        c.field:OnValueChanged(function(v) c.log[#c.log + 1] = 'v:' .. v end)
        c.field:OnSubmit(function(v) c.log[#c.log + 1] = 's:' .. v end)
        c.field:OnEndEdit(function(v) c.log[#c.log + 1] = 'e:' .. v end)
        typeText('ignored, not focused')
        tap(200, 430)
      end, frames = 1, check = function(c)
        expect(c.field.isFocused, true, 'a tap focuses')
        expect(c.field.text, '')
        typeText('héllo world')
      end},
      {name = 'typed text is cut to the limit', frames = 1, check = function()
        local c = cases[5]
        expect(c.field.text, 'héllo')
        key('Backspace')
      end},
      {name = 'backspace removes a character', frames = 1, check = function()
        local c = cases[5]
        expect(c.field.text, 'héll')
        key('Return')
      end},
      {name = 'return submits and ends the edit', frames = 1, check = function()
        local c = cases[5]
        expect(table.concat(c.log, '|'), 'v:héllo|v:héll|s:héll|e:héll')
        expect(c.field.isFocused, false)
        c.field.contentType = 'IntegerNumber'
        c.field.characterLimit = 0
        c.field.text = '-12a3.5'
        expect(c.field.text, '-1235')
        c.field.contentType = ContentType.Password
        expect(c.field.displayText, '*****')
        expectRaise('InputField.characterLimit', function() c.field.characterLimit = -1 end)
      end},
      {name = 'slider follows the pointer', run = function(c)
        c.go = widget('Volume', 100, 600, 400, 40)
        c.slider = c.go:AddComponent('Slider')
        c.slider.maxValue = 10
        c.values = {}
        c.slider:OnValueChanged(function(v) c.values[#c.values + 1] = v end)
        press(400, 620)
        drag(500, 620)
        release(500, 620)
      end, frames = 1, check = function(c)
        near(c.values[1], 7.5, 1e-4, 'press at three quarters')
        near(c.slider.value, 10, 1e-4, 'dragged to the end')
        c.slider.wholeNumbers = true
        c.slider.value = 3.4
        expect(c.slider.value, 3)
        near(c.slider.normalizedValue, 0.3)
        expectRaise('Slider.value', function() c.slider.value = 0 / 0 end)
      end},
      {name = 'toggles in a group keep one on', run = function(c)
        local groupGo = widget('Tabs', 0, 800, 600, 100)
        c.group = groupGo:AddComponent('ToggleGroup')
        c.toggles, c.changes = {}, {}
        for i = 1, 3 do
          local t = widget('Tab' .. i, (i - 1) * 200, 0, 200, 100, groupGo):AddComponent('Toggle')
          t.group = c.group
          t:OnValueChanged(function(on) c.changes[#c.changes + 1] = i .. (on and '+' or '-') end)
          c.toggles[i] = t
        end
        c.toggles[1].isOn = true
        tap(300, 850)
      end, frames = 1, check = function(c)
        expect(c.toggles[2].isOn, true)
        expect(c.toggles[1].isOn, false)
        expect(c.group.activeToggle, c.toggles[2])
        expect(table.concat(c.changes, ' '), '1+ 1- 2+', 'the old one goes off first')
        tap(300, 850)
      end},
      {name = 'the last toggle on stays on', frames = 1, check = function()
        local c = cases[10]
        expect(c.toggles[2].isOn, true)
        c.group.allowSwitchOff = true
        c.toggles[2].isOn = false
        expect(c.group:AnyTogglesOn(), false)
      end},
      {name = 'dropdown opens its list and takes a choice', run = function(c)
        c.go = widget('Quality', 600, 1500, 300, 50)
        c.dd = c.go:AddComponent('Dropdown')
        c.dd:AddOptions({'Low', 'Medium', 'High'})
        c.chosen = {}
        c.dd:OnValueChanged(function(i) c.chosen[#c.chosen + 1] = i end)
        tap(700, 1520)
      end, frames = 1, check = function(c)
        expect(c.dd.isExpanded, true)
        expect(c.dd.list.childCount, 3)
        tap(700, 1500 - 50 * 2 - 25)  -- the third item, below the dropdown
      end},
      {name = 'a click on an item chooses it', frames = 2, check = function()
        local c = cases[12]
        expect(c.dd.value, 2)
        expect(c.dd.captionText, 'High')
        expect(c.chosen[1], 2)
        expect(c.dd.isExpanded, false)
        c.dd.value = 99
        expect(c.dd.value, 2, 'clamped')
        expectRaise('Dropdown.value', function() c.dd.value = 0 / 0 end)
      end},
    }
  )");
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

// The scroll content is anchored and pivoted at the top, so anchoredPosition.y grows as one
// scrolls down, from 0 to 2000 - 500 = 1500. Normalized positions run the other way: 1 is the top,
// 0 the bottom, and 0.5 gives 750. The drag is spread over separate frames, from y 100 to 200 to
// 400, which moves the content by 300 and leaves a velocity for the glide after the release.
TEST_F(ScriptUITest, ScrollViewsAndTheRecyclingList) {
  // Five rows of 100 fill the 500 high view, and the pool may hold at most 7. OnItemShown is
  // registered before itemCount is set, because setting the count already fills the first rows.
  // The object count is taken once that pool exists and must not be exceeded afterwards. Case 6
  // defines scrollSome as a global while it runs, so the 150 step cases find it when they are
  // called. A step moves 5000 units, 50 rows, so no visible row stays in view; 150 steps end at
  // 750 000 / 100 = row 7500.
  auto failures = RunCases(R"(
    cases = {
      {name = 'scroll view drags, glides and stays in bounds', run = function(c)
        c.view = widget('Scroll', 0, 0, 500, 500)
        c.scroll = c.view:AddComponent('ScrollRect')
        local content = SceneObject.CreateUI('Content', c.view)
        local rt = content.rectTransform
        rt.anchorMin = Vector2(0, 1) rt.anchorMax = Vector2(1, 1) rt.pivot = Vector2(0.5, 1)
        rt.sizeDelta = Vector2(0, 2000)
        c.scroll.content = rt
        expect(c.scroll.verticalNormalizedPosition, 1, 'starts at the top')
        c.changes = 0
        c.scroll:OnValueChanged(function() c.changes = c.changes + 1 end)
        press(250, 100)
      end, frames = 1, check = function(c)
        drag(250, 200)
      end},
      {name = 'drag moves the content', frames = 1, check = function()
        local c = cases[1]
        drag(250, 400)
      end},
      {name = 'after the drag', frames = 1, check = function()
        local c = cases[1]
        near(c.scroll.content.anchoredPosition.y, 300, 1e-3, 'moved with the finger')
        expect(c.scroll.velocity.y > 0, true, 'a velocity from the drag')
        expect(c.changes >= 2, true)
        release(250, 400)
      end},
      {name = 'inertia glides and stops', frames = 200, check = function()
        local c = cases[1]
        expect(c.scroll.velocity.y, 0, 'stopped')
        local y = c.scroll.content.anchoredPosition.y
        expect(y > 290, true, 'glided on')
        expect(y <= 1500 + 1e-3, true, 'within the bounds')
        c.scroll.normalizedPosition = Vector2(0, 0)
        near(c.scroll.content.anchoredPosition.y, 1500, 1e-3, 'the bottom')
        c.scroll.verticalNormalizedPosition = 0.5
        near(c.scroll.content.anchoredPosition.y, 750, 1e-3)
        expectRaise('ScrollRect.normalizedPosition', function() c.scroll.normalizedPosition = Vector2(0 / 0, 0) end)
      end},
      {name = 'a recycling list of 10 000 rows', run = function(c)
        c.view = widget('List', 0, 0, 500, 500)
        local scroll = c.view:AddComponent('ScrollRect')
        local content = SceneObject.CreateUI('ListContent', c.view)
        scroll.content = content.rectTransform
        local template = SceneObject.CreateUI('Row', c.view)
        template:AddComponent('Text')
        c.list = c.view:AddComponent('RecycleList')
        c.list.itemTemplate = template
        c.list:SetItemSize(100, 0)
        c.shown = {}
        c.list:OnItemShown(function(item, index)
          item:GetComponent('Text').text = 'row ' .. index
          c.shown[#c.shown + 1] = index
        end)
        c.list.itemCount = 10000
        c.scroll = scroll
        c.before = objectCount()
        c.maxObjects = 0
        expect(c.list.poolSize <= 7, true, 'only the rows in view exist: ' .. c.list.poolSize)
        expect(c.list:GetItem(0):GetComponent('Text').text, 'row 0')
      end},
      {name = 'scrolling through keeps the object count bounded', run = function(c)
        local l = cases[5]
        l.step = 0
        function scrollSome()
          l.step = l.step + 1
          l.scroll.content.anchoredPosition = Vector2(0, l.step * 5000)
          if objectCount() > l.maxObjects then l.maxObjects = objectCount() end
        end
      end, frames = 0, check = function() end},
    }
    for i = 1, 150 do
      cases[#cases + 1] = {name = 'scroll step ' .. i, run = function() scrollSome() end, frames = 1}
    end
    cases[#cases + 1] = {name = 'after scrolling 750 000 units', check = function()
      local l = cases[5]
      expect(l.maxObjects <= l.before, true, 'no objects made while scrolling: ' .. l.maxObjects .. ' vs ' .. l.before)
      expect(l.list.poolSize <= 7, true)
      local first = l.list.firstVisibleIndex
      expect(first, 7500)
      expect(l.list:GetItem(first):GetComponent('Text').text, 'row ' .. first)
      expect(l.list:GetItem(first).rectTransform.anchoredPosition.y, -first * 100)
      l.list:ScrollToIndex(9995)
      expect(l.list.firstVisibleIndex, 9995)
      l.list.itemCount = 3
      expect(l.list.poolSize <= 3, true)
      expect(l.list.firstVisibleIndex, 0, 'back in bounds')
      expectRaise('RecycleList.itemCount', function() l.list.itemCount = -1 end)
      expectRaise('RecycleList.itemCount', function() l.list.itemCount = 1e12 end)
      expectRaise('RecycleList.itemCount', function() l.list.itemCount = 0 / 0 end)
      expectRaise('RecycleList.itemTemplate', function() l.list.itemTemplate = l.view end)
      l.list.itemCount = 0
      expect(l.list.firstVisibleIndex, -1)
    end}
  )");
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

// Expected rectangles are given from the bottom left corner, while the groups fill from the top,
// hence the sums that start at the top edge and subtract. ForceRebuildLayoutImmediate makes the
// result readable in the same run, without a frame. The inactive child must add neither its height
// nor a spacing: the preferred height of the column is 30 + 50 + 5 + 100 + 5 + 50 + 40 = 280. Only
// the size fitter waits for a frame, and its explicit Fit() shows the direct way.
TEST_F(ScriptUITest, LayoutGroupsPlaceChildren) {
  // SetPadding takes left, right, top, bottom. In the bar, two gaps of 10 leave (600 - 20) / 3 for
  // a cell, and the centred child sits at (600 - 100) / 2 = 250 and 200 + (100 - 40) / 2 = 230.
  // The grid fits three columns, since 3 * 100 + 2 * 10 = 320 is within 340 and a fourth would
  // need 430. With two fixed columns the third cell opens the second row, and seven cells need
  // four rows: 4 * 80 + 3 * 20 = 380.
  auto failures = RunCases(R"(
    cases = {
      {name = 'vertical: padding, spacing, sizes kept', run = function()
        local panel = widget('Column', 100, 100, 300, 600)
        local v = panel:AddComponent('VerticalLayoutGroup')
        v:SetPadding(10, 20, 30, 40)
        v.spacing = 5
        local a = widget('A', 0, 0, 100, 50, panel)
        local b = widget('B', 0, 0, 200, 100, panel)
        local hidden = widget('Hidden', 0, 0, 10, 10, panel)
        hidden:SetActive(false)
        local d = widget('D', 0, 0, 100, 50, panel)
        LayoutRebuilder.ForceRebuildLayoutImmediate(panel.rectTransform)
        -- top-left of the panel is (100, 700)
        expectRect(a, 110, 700 - 30 - 50, 100, 50)
        expectRect(b, 110, 700 - 30 - 50 - 5 - 100, 200, 100)
        expectRect(d, 110, 700 - 30 - 50 - 5 - 100 - 5 - 50, 100, 50)
        local p = v.preferredSize
        near(p.x, 10 + 200 + 20) near(p.y, 30 + 50 + 5 + 100 + 5 + 50 + 40)
      end},
      {name = 'horizontal: controlled and expanded children, centred', run = function()
        local bar = widget('Row', 0, 0, 600, 100)
        local h = bar:AddComponent('HorizontalLayoutGroup')
        h.childControlWidth = true h.childControlHeight = true
        h.childForceExpandWidth = true h.childForceExpandHeight = true
        h.spacing = 10
        local kids = {}
        for i = 1, 3 do kids[i] = widget('Cell' .. i, 0, 0, 50, 20, bar) end
        LayoutRebuilder.ForceRebuildLayoutImmediate(bar.rectTransform)
        expectRect(kids[1], 0, 0, (600 - 20) / 3, 100)
        expectRect(kids[3], 2 * ((600 - 20) / 3 + 10), 0, (600 - 20) / 3, 100)
        local bar2 = widget('Row2', 0, 200, 600, 100)
        local h2 = bar2:AddComponent('HorizontalLayoutGroup')
        h2.childAlignment = 'MiddleCenter'
        local x = widget('X', 0, 0, 100, 40, bar2)
        LayoutRebuilder.ForceRebuildLayoutImmediate(bar2.rectTransform)
        expectRect(x, 250, 230, 100, 40)
      end},
      {name = 'grid: columns from the width, cells in rows', run = function()
        local gridGo = widget('Grid', 0, 0, 340, 400)
        local g = gridGo:AddComponent('GridLayoutGroup')
        g.cellSize = Vector2(100, 80)
        g.cellSpacing = Vector2(10, 20)
        local cells = {}
        for i = 1, 7 do cells[i] = widget('G' .. i, 0, 0, 1, 1, gridGo) end
        LayoutRebuilder.ForceRebuildLayoutImmediate(gridGo.rectTransform)
        expectRect(cells[1], 0, 400 - 80, 100, 80)
        expectRect(cells[3], 220, 400 - 80, 100, 80)
        expectRect(cells[4], 0, 400 - 80 - 100, 100, 80)
        expectRect(cells[7], 0, 400 - 80 - 200, 100, 80)
        g.constraint = 'FixedColumnCount'
        g.constraintCount = 2
        LayoutRebuilder.ForceRebuildLayoutImmediate(gridGo.rectTransform)
        expectRect(cells[3], 0, 400 - 80 - 100, 100, 80)
        near(g.preferredSize.y, 4 * 80 + 3 * 20)
        expectRaise('GridLayoutGroup.constraintCount', function() g.constraintCount = 0 end)
      end},
      {name = 'content size fitter grows with its children', run = function(c)
        c.list = widget('Fitted', 0, 1900, 300, 10)
        c.list.rectTransform.pivot = Vector2(0, 1)
        local v = c.list:AddComponent('VerticalLayoutGroup')
        v.spacing = 10
        local f = c.list:AddComponent('ContentSizeFitter')
        f.verticalFit = 'PreferredSize'
        for i = 1, 4 do widget('Item' .. i, 0, 0, 300, 50, c.list) end
      end, frames = 1, check = function(c)
        near(c.list.rectTransform.rect.height, 4 * 50 + 3 * 10, 1e-3, 'fitted in the late pass')
        local label = widget('Caption', 0, 0, 10, 10)
        local t = label:AddComponent('Text')
        t.text = 'abcd' t.fontSize = 10
        local lf = label:AddComponent('ContentSizeFitter')
        lf.horizontalFit = FitMode.PreferredSize
        lf:Fit()
        near(label.rectTransform.rect.width, 20)
      end},
    }
  )");
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

// Follows a single touch and a key press from frame to frame. Nothing is visible in the frame that
// injects; key and text states then last one frame, while the touch stays until it is released.
TEST_F(ScriptUITest, KeysTextAndTouches) {
  // The touch goes through one phase per case: Began, Moved with a delta of 30 - 10 = 20,
  // Stationary when nothing was injected, Ended, and then gone. An ended touch can still be read
  // for one frame; after that touchCount is 0 and GetTouch(0) raises. While it is down, the touch
  // also reads as mouse button 0. An unknown key name gives false and no error.
  auto failures = RunCases(R"(
    cases = {
      {name = 'keys and text arrive in the next frame', run = function()
        key('Space')
        typeText('ok')
        press(10, 20)
        expect(Input.GetKeyDown('Space'), false, 'not yet')
      end, frames = 1, check = function()
        expect(Input.GetKeyDown('Space'), true)
        expect(Input.GetKeyUp('Space'), true)
        expect(Input.GetKey('Space'), false)
        expect(Input.inputString, 'ok')
        expect(Input.touchCount, 1)
        local t = Input.GetTouch(0)
        expect(t.phase, TouchPhase.Began)
        near(t.position.x, 10)
        drag(30, 20)
      end},
      {name = 'a moving touch', frames = 1, check = function()
        expect(Input.GetKeyDown('Space'), false, 'only in its frame')
        expect(Input.inputString, '')
        local t = Input.GetTouch(0)
        expect(t.phase, TouchPhase.Moved)
        near(t.deltaPosition.x, 20)
        expect(Input.GetMouseButton(0), true)
      end},
      {name = 'a held touch is stationary', frames = 1, check = function()
        expect(Input.GetTouch(0).phase, TouchPhase.Stationary)
        release(30, 20)
      end},
      {name = 'released', frames = 1, check = function()
        expect(Input.GetTouch(0).phase, TouchPhase.Ended)
      end},
      {name = 'gone', frames = 1, check = function()
        expect(Input.touchCount, 0)
        expectRaise('Input.GetTouch: index 0 is out of range', function() Input.GetTouch(0) end)
        expectRaise('Input.GetTouch', function() Input.GetTouch(0 / 0) end)
        expect(Input.GetKey('NoSuchKey'), false)
      end},
    }
  )");
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

}  // namespace
}  // namespace engine::test
