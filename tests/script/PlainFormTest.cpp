// The plain form of a value class: handles it accepts look their methods up in a table, and
// scripts cannot tell them from the general form (same members, values, errors and texts).
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/script/LuaEnv.h"
#include "platform/script/Registry.h"
#include "tests/script/ScriptTestSupport.h"

namespace plainfixture {

// A handle on a host-side entry, as tween handles are; the two kinds differ only in their
// registration (N 1 has a plain form).
template <int N>
struct Ticket {
  int id = 0;
};

// The ids of "special" tickets: their getter reads true, so they are not plain.
std::set<int> g_special;
int g_touched = 0;

template <int N>
bool NotSpecial(const Ticket<N>& t) { return g_special.count(t.id) == 0; }

template <int N>
script::ClassBinding<Ticket<N>> Binding(const std::string& name) {
  using T = Ticket<N>;
  script::ClassBinding<T> b(name);
  b.Static("Make", [](int id) { return T{id}; })
      .Method("Id", [](T& t) { return t.id; })
      .Method("Touch",
              [](T&, int n) {
                g_touched += n;
                return script::ReturnSelf{};
              })
      .Property("special", [](T& t) { return g_special.count(t.id) != 0; });
  return b;
}

}  // namespace plainfixture

namespace script {
namespace {

using namespace plainfixture;
using test::ErrorLog;
using test::GlobalText;
using test::RunLua;

const Registry& PlainRegistry() {
  static Registry* registry = [] {
    auto* r = new Registry();
    r->Add(Binding<0>("General"));
    r->Add(Binding<1>("Plain").PlainWhen<&NotSpecial<1>>({"special"}));
    return r;
  }();
  return *registry;
}

// Each line runs against a ticket `t` of one class and sets `r`; errors show without position.
constexpr const char* kProbes[] = {
    "r = t:Id()",
    "r = rawequal(t:Touch(1):Touch(2), t)",
    "r = t.special",
    "r = t.nothing",
    "r = t:IsNull()",
    "r = type(t.Touch)",
    "r = getmetatable(t)",
    "r = tostring(t):match('^%a+')",
    "r = (t == t)",
    "r = select('#', t:Touch(1))",
    "local ok, e = pcall(function() t:Touch('x') end) r = e",
    "local ok, e = pcall(function() t:Touch(1.5) end) r = e",
    "local ok, e = pcall(function() t.Touch(5, 1) end) r = e",
    "local ok, e = pcall(function() t.special = true end) r = e",
    "local ok, e = pcall(function() t.other = 1 end) r = e",
    "local ok, e = pcall(function() t[1] = 1 end) r = e",
    "local ok, e = pcall(function() return t + 1 end) r = e",
};

std::string Probe(LuaEnv& env, const std::string& cls, int id, const std::string& probe) {
  RunLua(env, "t = " + cls + ".Make(" + std::to_string(id) + ") r = nil " + probe +
                  " r = tostring(r):gsub('^%[string \"test\"%]:%d+: ', ''):gsub('" + cls + "', 'X')");
  return GlobalText(env, "r");
}

TEST(PlainFormTest, ScriptsCannotTellThePlainFormFromTheGeneralOne) {
  ErrorLog log;
  LuaEnv env;
  ASSERT_TRUE(env.Install(PlainRegistry()));
  g_special = {7};
  for (int id : {3, 7}) {  // 3 takes the plain form, 7 (special) the general one
    for (const char* probe : kProbes) {
      EXPECT_EQ(Probe(env, "Plain", id, probe), Probe(env, "General", id, probe)) << probe << " on ticket " << id;
    }
  }
  EXPECT_EQ(Probe(env, "Plain", 3, "r = t.special"), "false");
  EXPECT_EQ(Probe(env, "Plain", 7, "r = t.special"), "true");
  EXPECT_EQ(Probe(env, "Plain", 3, "local ok, e = pcall(function() t:Touch('x') end) r = e"),
            "invalid arguments to X.Touch!");
  EXPECT_EQ(Probe(env, "Plain", 3, "local ok, e = pcall(function() t.special = 1 end) r = e"), "X.special is read-only");
  g_special.clear();
}

TEST(PlainFormTest, APlainFormNamesEveryGetterOfItsClass) {
  Registry r;
  EXPECT_THROW(r.Add(Binding<1>("Plain").PlainWhen<&NotSpecial<1>>({})), std::logic_error);
  Registry extended;
  extended.Add(Binding<1>("Plain").PlainWhen<&NotSpecial<1>>({"special"}));
  ClassBinding<Ticket<1>> extra("Plain");
  extra.Property("other", [](Ticket<1>& t) { return t.id; });
  EXPECT_THROW(extended.Extend(extra), std::logic_error);
}

TEST(PlainFormTest, InstallingAgainKeepsOneWorkingForm) {
  ErrorLog log;
  LuaEnv env;
  ASSERT_TRUE(env.Install(PlainRegistry()));
  ASSERT_TRUE(env.Install(PlainRegistry()));
  RunLua(env, "t = Plain.Make(4) id = t:Touch(1):Id() s = t.special");
  EXPECT_EQ(GlobalText(env, "id"), "4");
  EXPECT_EQ(GlobalText(env, "s"), "false");
  EXPECT_TRUE(log.texts.empty()) << log.texts.front();
}

}  // namespace
}  // namespace script
