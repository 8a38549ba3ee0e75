// A game script copying a row (a drop-down, an input field, a click area and a script-bound
// component), as list rows and pop-ups are made: the copy has the row's settings, its
// events reach the handlers set on the copy and never the original's, and the original goes on
// as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/engine/ScriptCases.h"

namespace {

using engine::test::Join;
using engine::test::kCaseHelpers;
using engine::test::kUiWidgetHelpers;

// Plays a player's session against a copied row and its original, with the game side written in
// Lua and the input injected from C++. Handlers on both rows write to one shared list, heard, so
// an event that reached the wrong row would show up as an extra or misplaced entry. The cases form
// a chain: one queues a tap, key or text, a frame passes, and a check reads the effect and often
// queues the next input. They therefore depend on their order and cannot be run singly.
class InstantiateScriptTest : public engine::test::ScriptCasesTest {
 protected:
  // The helpers are joined to the entry script, so they are loaded before RunCases sends its text.
  // The globals set here close over the fixture and must not be called once it is gone.
  void SetUp() override {
    Start(std::string(lua::test::kRecordingEntry) + kCaseHelpers);
    script::LuaEnv& env = *manager->Environment();
    // What a player does (delivered in the next frame).
    env.SetGlobal("tap", std::function<void(float, float)>([this](float x, float y) { eng.events().InjectTap(0, {x, y}); }));
    // Takes the name of a key, such as Return, whereas typeText below delivers characters. The
    // field treats them differently: Return submits and drops the focus, while text goes through
    // the filter and the limit.
    env.SetGlobal("key", std::function<void(std::string)>([this](std::string k) { eng.input().InjectKeyPress(k); }));
    env.SetGlobal("typeText", std::function<void(std::string)>([this](std::string t) { eng.input().InjectText(t); }));
  }
};

// The tap positions follow from the layout. The copy's drop-down starts at y = 500 and is 50 high,
// so 525 is its middle. Its list hangs below in steps of 50, which puts the third item between 350
// and 400, and 500 - 50 * 2 - 25 = 375 hits its middle and chooses index 2. For the original at
// 1000, the first item is hit at 975 and gives index 0. If the row or item sizes change, these
// numbers must follow.
TEST_F(InstantiateScriptTest, ACopiedRowAnswersItsOwnHandlersOnly) {
  // Typing d-e!fgh after abc shows filter and limit together: the alphanumeric type drops the dash
  // and the exclamation mark, and the limit of 6 cuts abcdefgh to abcdef. The handler hears this
  // as one change. Later, x typed into the full field alters nothing, so heard then holds the
  // submit alone. The list is emptied before the original is tried and again before it is
  // destroyed, so each comparison covers one phase.
  auto failures = RunCases(std::string(kUiWidgetHelpers) + R"(
    classes.ShopRow = {}
    heard = {}  -- what every handler heard, in order
    local function hear(s) heard[#heard + 1] = s end

    -- The row on screen at y = 1000, used as the template of the others.
    row = widget('Row', 0, 1000, 1080, 100)
    quality = widget('Quality', 0, 0, 300, 50, row):AddComponent('Dropdown')
    quality:AddOptions({'Low', 'Medium', 'High'})
    quality.value = 1
    quality:OnValueChanged(function(i) hear('original quality ' .. i) end)
    nick = widget('Name', 400, 0, 400, 60, row):AddComponent('InputField')
    nick.characterLimit = 6
    nick.contentType = ContentType.Alphanumeric
    nick.text = 'abc'
    nick:OnValueChanged(function(v) hear('original name ' .. v) end)
    nick:OnSubmit(function(v) hear('original submit ' .. v) end)
    nick:OnEndEdit(function(v) hear('original end ' .. v) end)
    badge = widget('Badge', 900, 0, 180, 100, row)
    badge:AddLuaEventTrigger().OnLuaPointerClick = function() hear('original badge click') end
    rowTable = row:AddLuaComponent('ShopRow'):GetLuaTable()

    cases = {
      {name = 'the copy has the row settings and its own binding', run = function()
        copy = Object.Instantiate(row, canvasGo)
        copy.rectTransform.anchoredPosition = Vector2(0, 500)
        cquality = copy:FindChild('Quality'):GetComponent('Dropdown')
        cnick = copy:FindChild('Name'):GetComponent('InputField')
        expect(copy.name, 'Row(Clone)')
        expect(#cquality.options, 3, 'options')
        expect(cquality.options[3], 'High')
        expect(cquality.value, 1, 'choice')
        expect(cquality.captionText, 'Medium')
        expect(cnick.text, 'abc')
        expect(cnick.characterLimit, 6)
        expect(cnick.contentType, ContentType.Alphanumeric)
        expect(cnick.isFocused, false)
        expect(copy:FindChild('Badge'):GetLuaEventTrigger().OnLuaPointerClick, nil, 'callbacks stay with the original')
        local t = copy:GetLuaTable('ShopRow')
        expect(t ~= nil and t ~= rowTable, true, 'a table of its own')
        expect(t.gameObject, copy)
        expect(rowTable.gameObject, row)
        -- Handlers as the game sets them on the new row.
        cquality:OnValueChanged(function(i) hear('copy quality ' .. i) end)
        cnick:OnValueChanged(function(v) hear('copy name ' .. v) end)
        cnick:OnSubmit(function(v) hear('copy submit ' .. v) end)
        copy:FindChild('Badge'):GetLuaEventTrigger().OnLuaPointerClick = function() hear('copy badge click') end
        tap(100, 525)  -- the copy's drop-down
      end, frames = 1, check = function()
        expect(cquality.isExpanded, true, 'the copy opened')
        expect(quality.isExpanded, false, 'the original stays closed')
        expect(cquality.list.childCount, 3)
        tap(100, 500 - 50 * 2 - 25)  -- the third item, below the copy's drop-down
      end},
      {name = 'a choice in the copy reaches the copy only', frames = 1, check = function()
        expect(cquality.value, 2)
        expect(cquality.isExpanded, false)
        expect(quality.value, 1, 'the original keeps its choice')
        tap(500, 530)  -- the copy's field
      end},
      {name = 'typing goes to the focused copy', frames = 1, check = function()
        expect(cnick.isFocused, true)
        expect(nick.isFocused, false)
        typeText('d-e!fgh')
      end},
      {name = 'the copy cuts to its limit and filters', frames = 1, check = function()
        expect(cnick.text, 'abcdef')
        expect(nick.text, 'abc')
        key('Return')
      end},
      {name = 'return submits the copy', frames = 1, check = function()
        expect(cnick.isFocused, false)
        tap(990, 550)  -- the copy's badge
      end},
      {name = 'a click on the copy badge reaches the copy trigger', frames = 1, check = function()
        expect(table.concat(heard, '|'), 'copy quality 2|copy name abcdef|copy submit abcdef|copy badge click')
        heard = {}
        tap(100, 1025)  -- the original's drop-down, still its own
      end},
      {name = 'the original answers its own handlers', frames = 1, check = function()
        expect(quality.isExpanded, true)
        expect(cquality.isExpanded, false)
        tap(100, 975)  -- its first item
      end},
      {name = 'and the copy hears nothing of it', frames = 1, check = function()
        expect(quality.value, 0)
        expect(cquality.value, 2)
        expect(table.concat(heard, '|'), 'original quality 0')
        heard = {}
        Object.Destroy(row)
      end},
      {name = 'the original is gone', frames = 1, check = function()
        expect(canvasGo.childCount, 1, 'only the copy is left')
        tap(500, 530)
      end},
      {name = 'the copy goes on without the original', frames = 1, check = function()
        expect(cnick.isFocused, true)
        typeText('x')
        key('Return')
      end},
      {name = 'and still answers', frames = 1, check = function()
        expect(cnick.text, 'abcdef', 'at its limit')
        expect(table.concat(heard, '|'), 'copy submit abcdef')
      end},
    }
  )");
  // The joined text puts the failed cases into the test's message, as the C++ side sees nothing
  // else of what went wrong in Lua.
  EXPECT_TRUE(failures.empty()) << Join(failures);
}

}  // namespace
