// UDP from Lua content through the standard host: a script sends a datagram on a logical UDP URL
// of the server table, its answer (matched by the message id the setting places in the first 8
// bytes) reaches the request's callback at a frame's end on the main thread, datagrams nobody
// asked for reach the manager's UDP callback, and bad input from scripts gets clear refusals.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "boot/EntryScript.h"
#include "boot/core/Settings.h"
#include "net/NetLibManager.h"
#include "net/UdpMessageId.h"
#include "netlib/BufferBlock.h"
#include "platform/engine/PlayerPrefs.h"
#include "tests/net/ScriptHost.h"
#include "tests/support/udp/UdpResponder.h"

namespace {

using gorse::test::Datagram;
using gorse::test::HostFixture;
using gorse::test::UdpResponder;
using net_test::FramesUntilNoted;
using net_test::kLifecycle;
using net_test::ModulesWithNotes;
using net_test::Notes;

// Runs Lua scripts that use the network manager's UDP calls against a local peer. Each script
// sends from Start and records what it sees through TestNotes, while the test body runs frames
// until an expected note appears and then checks order, thread and log. SetUp maps the logical URL
// to the peer before a test builds its host. The last test in the file leaves scripts aside and
// checks the message id layouts directly.
class ScriptUdpTest : public net_test::ScriptHostTest {
 protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    // Offset 0, eight bytes, little-endian: the layout the scripts write with string.pack("<I8",
    // ...), so an echoed datagram brings its request's id back.
    Settings::Instance().Set("NET_UDP_MESSAGE_ID", "0:8:le");
    // Scripts name only the logical URL. The peer's own URL stands behind it, yet responses still
    // report the logical one as their Channel.
    UseService("realtime", "udp://rt.game.invalid:7000/", peer.Url());
  }
  // A fixture member, so it outlives the HostFixture that each test body keeps on its stack.
  UdpResponder peer;
};

TEST_F(ScriptUdpTest, AnswersAreMatchedByIdAndOtherDatagramsReachTheManagersCallbackOnTheMainThread) {
  const std::thread::id mainThread = std::this_thread::get_id();
  HostFixture fixture(ModulesWithNotes());
  ASSERT_NE(net::NetLibManager::Instance(), nullptr);
  // In the notes, d:sub(9) drops the eight id bytes and leaves the payload. The manager's callback
  // stores its response in the global kept, and a later LuaUpdate notes once whether that object
  // has become null.
  boot::EntryScript entry(fixture.host(), "udp", std::string(kLifecycle) + R"(
    function Start()
      local m = NetLibManager.Instance
      m:SetUdpCallback(function(resp)
        local d = resp.Datagrams:GetData()
        TestNotes.Note("other " .. d:sub(9) .. " " .. #d .. " " .. tostring(resp.ReqCtx == nil) .. " " ..
                       tostring(resp.Rcode == NetLib.ResultCode.Succeeded) .. " " .. resp.Channel)
        kept = resp
      end)
      local req = m:CreateUdpRequest("udp://rt.game.invalid:7000/", 5000)
      TestNotes.Note("set " .. tostring(req:SetData(string.pack("<I8", req.MessageId) .. "hello")))
      req:SetCallback(function(resp)
        local d = resp.Datagrams:GetData()
        TestNotes.Note("answer " .. tostring(resp.Rcode == NetLib.ResultCode.Succeeded) .. " " .. d:sub(9) .. " " ..
                       tostring(string.unpack("<I8", d) == req.MessageId) .. " " .. tostring(resp.ReqCtx == req) .. " " ..
                       resp.Channel .. " " .. tostring(resp:Release()))
      end)
      TestNotes.Note(req:Send() and "sent" or "refused")
    end
    function LuaUpdate(dt)
      if kept and not reported then
        reported = true
        TestNotes.Note("kept " .. tostring(kept:IsNull()))
      end
    end
  )",
                          {});
  ASSERT_TRUE(entry.started()) << testing::PrintToString(fixture.errors());
  EXPECT_EQ(Notes::Taken(), (std::vector<std::string>{"set true", "sent"})) << "nothing is answered before a frame ends";
  // The fields are, in order: result succeeded, payload, id equal to the request's, ReqCtx being
  // the very request, channel, and the value of resp:Release(). That last one is false because a
  // script may not release a response itself.
  ASSERT_TRUE(FramesUntilNoted(fixture, "answer true hello true true udp://rt.game.invalid:7000/ false"))
      << testing::PrintToString(Notes::Taken()) << testing::PrintToString(fixture.errors());
  // An id no request waits for, and a datagram too short to carry an id.
  ASSERT_TRUE(peer.SendToLastPeer(Datagram(987654321, "push")));
  // 12 is the eight id bytes plus the four of "push". The first true means there is no ReqCtx, the
  // second that the result is Succeeded.
  ASSERT_TRUE(FramesUntilNoted(fixture, "other push 12 true true udp://rt.game.invalid:7000/"))
      << testing::PrintToString(Notes::Taken());
  ASSERT_TRUE(FramesUntilNoted(fixture, "kept true")) << "the datagram was lent for the call only";
  ASSERT_TRUE(peer.SendToLastPeer("abc"));
  // Three bytes leave nothing for d:sub(9), hence the two spaces after "other". The datagram is
  // still delivered whole, with its length of 3.
  ASSERT_TRUE(FramesUntilNoted(fixture, "other  3 true true udp://rt.game.invalid:7000/"))
      << testing::PrintToString(Notes::Taken());
  // Checked after the last expected note, so it covers the notes from Start, both callbacks and
  // LuaUpdate.
  EXPECT_TRUE(Notes::AllOn(mainThread));
  EXPECT_TRUE(fixture.Logged("a UDP response is released by the network manager"));
  EXPECT_TRUE(fixture.host().Shutdown());
}

TEST_F(ScriptUdpTest, DeadlinesAndBadInputFromScriptsGetClearResults) {
  // Must come before the EntryScript, whose construction already runs Start and so sends the
  // request that has to stay unanswered.
  peer.SetSilent(true);
  HostFixture fixture(ModulesWithNotes());
  // 65507 is the largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP
  // header. One byte more is refused, as is a negative length, while a length of 2 for a six-byte
  // text is accepted. Releasing twice and aborting after release must be harmless to the script. A
  // request sent without data still gets its callback, with Except, and a second Send of a request
  // in flight returns false.
  boot::EntryScript entry(fixture.host(), "udp", std::string(kLifecycle) + R"(
    function Start()
      local m = NetLibManager.Instance
      local big = m:CreateUdpRequest("udp://rt.game.invalid:7000/", 1000)
      TestNotes.Note("too big " .. tostring(big:SetData(string.rep("x", 65508))) .. " " ..
                     tostring(big:SetData("abc", -1)) .. " " .. tostring(big:SetData(string.rep("x", 65507))) .. " " ..
                     tostring(big:SetData("abcdef", 2)))
      m:ReleaseUdpRequest(big)
      m:ReleaseUdpRequest(big)
      TestNotes.Note("abort after release " .. tostring(big:Abort()))
      local empty = m:CreateUdpRequest("udp://rt.game.invalid:7000/", 1000)
      empty:SetCallback(function(resp)
        TestNotes.Note("empty " .. tostring(resp.Rcode == NetLib.ResultCode.Except) .. " " .. resp.ErrorMsg)
      end)
      empty:Send()
      local req = m:CreateUdpRequest("udp://rt.game.invalid:7000/", 1000)
      req:SetData(string.pack("<I8", req.MessageId) .. "anyone?")
      req:SetCallback(function(resp)
        TestNotes.Note("late " .. tostring(resp.Rcode == NetLib.ResultCode.Timeout) .. " " .. resp.ErrorMsg .. " " ..
                       tostring(resp.Datagrams == nil))
        return false  -- keep the record
      end)
      TestNotes.Note("twice " .. tostring(req:Send()) .. " " .. tostring(req:Send()))
    end
  )",
                          {});
  ASSERT_TRUE(entry.started()) << testing::PrintToString(fixture.errors());
  ASSERT_TRUE(FramesUntilNoted(fixture, "late true Timeout true")) << testing::PrintToString(Notes::Taken())
                                                                   << testing::PrintToString(fixture.errors());
  // The first three notes are written inside Start and so have fixed positions. The note for the
  // empty request comes from a callback, so it is searched for instead.
  const std::vector<std::string> notes = Notes::Taken();
  EXPECT_EQ(notes.at(0), "too big false false true true");
  EXPECT_EQ(notes.at(1), "abort after release false");
  EXPECT_EQ(notes.at(2), "twice true false");
  bool emptyAnswered = false;
  // rfind with position 0 tests for a prefix, which leaves the wording of the error message open.
  for (const std::string& n : notes) emptyAnswered = emptyAnswered || n.rfind("empty true ", 0) == 0;
  EXPECT_TRUE(emptyAnswered) << testing::PrintToString(notes);
  EXPECT_TRUE(fixture.Logged("was released already"));
  EXPECT_TRUE(fixture.host().Shutdown());
}

TEST(UdpMessageIdTest, LayoutsParseAndShortDatagramsCarryNoId) {
  // A layout reads offset:size:order. 1192 + 8 ends exactly at 1200 and parses, while 1193 + 8 =
  // 1201 does not. Sizes 0 and 9, a negative or non-numeric offset, and a missing or unknown byte
  // order are refused too.
  struct Row {
    const char* layout;
    bool ok;
  } rows[] = {{"0:8:le", true}, {"4:2:be", true}, {"1192:8:le", true}, {"1193:8:le", false}, {"0:9:le", false},
              {"0:0:le", false}, {"-1:4:le", false}, {"0:4", false}, {"0:4:xx", false}, {"a:4:le", false}, {"", false}};
  for (const Row& r : rows) {
    std::string error;
    EXPECT_EQ(net::UdpMessageId::Parse(r.layout, &error).has_value(), r.ok) << r.layout << " " << error;
    if (!r.ok) {
      EXPECT_FALSE(error.empty()) << r.layout;
    }
  }
  // Parse accepts a null error pointer. Both layouts are among the rows expected to parse, so the
  // results are dereferenced directly.
  auto le = *net::UdpMessageId::Parse("0:8:le", nullptr);
  auto be = *net::UdpMessageId::Parse("4:2:be", nullptr);
  // Every size up to one past the layout: shorter ones carry no id.
  const std::string bytes = Datagram(0x0102030405060708ull, "");
  for (int n = 0; n <= 8; ++n) {
    // The block has room for eight bytes whatever n is, so the id has to be judged by Bytes and
    // not by the block's capacity.
    NetLib::BufferBlock b(8);
    std::copy(bytes.begin(), bytes.begin() + n, b.Data().begin());
    b.Bytes = n;
    EXPECT_EQ(le(b), n < 8 ? 0u : 0x0102030405060708ull) << n;
    // The value is stored as 08 07 06 05 04 03 02 01. Bytes 4 and 5 are 04 03, read big-endian as
    // 0x0403, and they are present only once n reaches 4 + 2 = 6.
    EXPECT_EQ(be(b), n < 6 ? 0u : 0x0403u) << n;
  }
}

}  // namespace
