// The protect rows as scripts see them, in a real Lua environment.
#include "protect/ProtectExports.h"

#include <filesystem>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "boot/core/PathHelper.h"
#include "platform/engine/Application.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "platform/script/LuaEnv.h"
#include "protect/Base32.h"
#include "protect/Crypt.h"
#include "protect/EncryptionHandler.h"
#include "tests/support/TempDir.h"

namespace {

// Builds the registry once, on first use, and returns the same object to each test, so the exports
// are registered a single time however many Lua environments are set up from it.
const script::Registry& ProtectRegistry() {
  // Lives for the process, like the real export list.
  static script::Registry& registry = *[] {
    static script::Registry r;
    RegisterProtectExports(r);
    return &r;
  }();
  return registry;
}

// Gives each test its own temporary directory and its own Lua environment, so globals and files
// left by one test cannot reach the next. Scripts report back through globals r1, r2 and so on,
// which the C++ side reads as strings.
class ProtectExportsTest : public ::testing::Test {
 protected:
  ProtectExportsTest() {
    engine::Application::SetPersistentDataPath(dir.path());
    engine::Log::SetConsoleOutput(false);
    // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failed install
    // is recorded here and the test body still runs.
    EXPECT_TRUE(env.Install(ProtectRegistry()));
  }
  ~ProtectExportsTest() override { engine::Log::SetConsoleOutput(true); }

  // A failed assertion here leaves Run alone, not the calling test, which goes on to read whatever
  // globals the script managed to set.
  void Run(const std::string& code) { ASSERT_EQ(env.DoString(code, "test"), script::CallStatus::Ok) << code; }
  std::string Global(const std::string& name) { return env.Globals().Get<std::string>(name).value_or("<none>"); }
  bool Fails(const std::string& code) { return env.DoString(code, "test") != script::CallStatus::Ok; }

  // Declared before env so that it is destroyed after it: the directory still exists while the Lua
  // environment shuts down.
  gorse::test::TempDir dir;
  script::LuaEnv env;
};

TEST_F(ProtectExportsTest, CryptRows) {
  // Applying CryptBytes a second time restores the text, so one function serves both directions
  // and the length stays at 5. IsEncrypted accepts nil and answers false instead of raising an
  // error.
  Run(R"(
    local s = Crypt.CryptBytes("hello")
    r1 = tostring(#s == 5 and s ~= "hello")
    r2 = Crypt.CryptBytes(s)
    r3 = tostring(Crypt.IsEncrypted('  {"a":1}'))
    r4 = tostring(Crypt.IsEncrypted(s))
    r5 = tostring(Crypt.IsEncrypted(nil))
  )");
  EXPECT_EQ(Global("r1"), "true");
  EXPECT_EQ(Global("r2"), "hello");
  EXPECT_EQ(Global("r3"), "false");
  EXPECT_EQ(Global("r4"), "true");
  EXPECT_EQ(Global("r5"), "false");
}

TEST_F(ProtectExportsTest, CryptFileIsConfinedToTheWritableDirectory) {
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "a.lua", std::string_view("print(1)")));
  env.SetGlobal("WRITABLE", PathHelper::GetWritablePath());
  Run("Crypt.CryptFile(WRITABLE .. 'a.lua', WRITABLE .. 'a.lua.bytes')");
  auto scrambled = engine::ReadFileText(dir / "a.lua.bytes");
  ASSERT_TRUE(scrambled);
  std::string expected = "print(1)";
  // Scrambles the expected text in place with the native function, so the file written by the
  // script is compared with the C++ result and not with fixed bytes.
  Crypt::CryptBytes(std::span<char>(expected));
  EXPECT_EQ(*scrambled, expected);
  EXPECT_TRUE(Fails("Crypt.CryptFile(WRITABLE .. 'missing', WRITABLE .. 'x')")) << "failures propagate";
  // The source is valid here and the target climbs out of the writable directory; the next call
  // reverses this, with an outside source and a valid target. Both must fail.
  EXPECT_TRUE(Fails("Crypt.CryptFile(WRITABLE .. 'a.lua', WRITABLE .. '../escape')"));
  EXPECT_TRUE(Fails("Crypt.CryptFile('/etc/hostname', WRITABLE .. 'x')"));
  // An error alone would not show that nothing was written, so the parent directory is checked as
  // well.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape"));
}

TEST_F(ProtectExportsTest, DictionaryRows) {
  // Both classes run the same script and must give the same answers. The file name is built from
  // the class name, so the second pass does not load the first one's file.
  for (const char* cls : {"SimpleStringDict", "EncryptedStringDict"}) {
    SCOPED_TRACE(cls);
    env.SetGlobal("CLS", std::string(cls));
    // The order matters: again is created after Serialize, so r7 shows that the score came from
    // the file. Remove answers true once and false the second time. FromJson then replaces the
    // contents, which is why r9 holds x alone. The calls meant to fail run inside pcall, and
    // tostring keeps just its first result, the success flag.
    Run(R"(
      local C = _G[CLS]
      local d = C.Create(CLS .. ".bin")
      d:Set("name", "Ana")
      d:Set("score", "10")
      r1 = d:Get("name")
      r2 = d:Get("absent")
      r3 = tostring(d:HasKey("score"))
      r4 = tostring(d:IsEmpty())
      r5 = tostring(d:Serialize())
      r6 = tostring(d.formatVersion)
      local again = C.Create(CLS .. ".bin")
      r7 = again:Get("score")
      r8 = tostring(again:Remove("score")) .. tostring(again:Remove("score"))
      again:FromJson('{"x":"1"}')
      r9 = again:ToJson()
      local ok, err = pcall(function() again:FromJson("{bad") end)
      r10 = tostring(ok)
      local okDeep, errDeep = pcall(function() again:FromJson(string.rep("[", 150000)) end)
      r13 = tostring(okDeep) .. " " .. tostring(errDeep):match("nested deeper than %d+ levels")
      r11 = tostring(pcall(function() d:Get(nil) end))
      again:Clear()
      r12 = tostring(again:IsEmpty())
    )");
    EXPECT_EQ(Global("r1"), "Ana");
    EXPECT_EQ(Global("r2"), "");
    EXPECT_EQ(Global("r3"), "true");
    EXPECT_EQ(Global("r4"), "false");
    EXPECT_EQ(Global("r5"), "true");
    EXPECT_EQ(Global("r6"), "1");
    EXPECT_EQ(Global("r7"), "10");
    EXPECT_EQ(Global("r8"), "truefalse");
    EXPECT_EQ(Global("r9"), R"({"x":"1"})");
    EXPECT_EQ(Global("r10"), "false");
    // The 150000 brackets would overflow a recursive parser without a depth limit. The expected
    // text fixes the limit at 256 levels.
    EXPECT_EQ(Global("r13"), "false nested deeper than 256 levels") << "a script error, not a stack overflow";
    EXPECT_EQ(Global("r11"), "false") << "an absent key is a clear script error";
    EXPECT_EQ(Global("r12"), "true");
  }
  // The returned dictionary can be indexed by key like a Lua table.
  Run(R"(
    local d = SimpleStringDict.Create("map.bin")
    d:Set("a", "1")
    local t = d:GetDataDict()
    r1 = t.a
  )");
  EXPECT_EQ(Global("r1"), "1");
  EXPECT_TRUE(Fails("local d = SimpleStringDict.Create('x'); d.formatVersion = 3")) << "read-only";
}

TEST_F(ProtectExportsTest, Base32AndEncryptionHandlerRows) {
  // With true as second argument the code has 8 characters, without it 7, also for a negative
  // number. "secret value" is 12 bytes and encrypts to 16. In r8 nil encrypts to an empty text and
  // a 7-byte cipher text decrypts to one, which leaves the bare separator.
  Run(R"(
    local code = Base32.Encode(123456789, true)
    r1 = tostring(#code)
    r2 = tostring(Base32.Decode(code))
    r3 = tostring(Base32.Decode("AB"))
    r4 = tostring(Base32.Decode(nil))
    r5 = tostring(#Base32.Encode(-5))
    local c = EncryptionHandler.Encrypt("secret value")
    r6 = tostring(#c)
    r7 = EncryptionHandler.Decrypt(c)
    r8 = EncryptionHandler.Encrypt(nil) .. "|" .. EncryptionHandler.Decrypt("1234567")
    r9 = EncryptionHandler.GetMD5("abc")
    r10 = EncryptionHandler.GetHMAC_SHA256HEX("Jefe", "what do ya want for nothing?")
    r11 = tostring(EncryptionHandler.GetHMAC_SHA1("x") ~= EncryptionHandler.GetHMAC_SHA1("x"))
    r12 = tostring(pcall(function() return EncryptionHandler.GetMD5(nil) end))
  )");
  EXPECT_EQ(Global("r1"), "8");
  EXPECT_EQ(Global("r2"), "123456789");
  EXPECT_EQ(Global("r3"), "0") << "a short code is 0, not an error";
  EXPECT_EQ(Global("r4"), "0");
  EXPECT_EQ(Global("r5"), "7");
  EXPECT_EQ(Global("r6"), "16");
  EXPECT_EQ(Global("r7"), "secret value");
  EXPECT_EQ(Global("r8"), "|");
  EXPECT_EQ(Global("r9"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Global("r10"), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(Global("r11"), "true");
  EXPECT_EQ(Global("r12"), "false") << "an absent argument is an error";
}

}  // namespace
