/*
 * Tests both dictionary classes as files on disk: what is loaded, when a save happens, and what
 * survives damage, refused names, exhausted resources or a killed process. The typed tests run
 * once per class and build expected bytes with Entry, so one test body covers plain and encrypted
 * storage. A bad file is deleted after its readable entries are loaded, whereas a file that could
 * not be read is left alone. Changes made with Set stay in memory until Serialize, Clear or a
 * successful Remove writes the whole dictionary. The class-specific tests at the end cover the
 * points where the two differ.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/Application.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "protect/DictionaryFile.h"
#include "protect/EncryptedStringDict.h"
#include "protect/EncryptionHandler.h"
#include "protect/SimpleStringDict.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The integer as it stands in the file. The layout test below shows four bytes with the lowest
// first, so 1 becomes 01 00 00 00.
std::string Int32(int32_t v) {
  std::string out;
  DictionaryFile::AppendInt32(out, v);
  return out;
}

// How each class stores one text in the file.
std::string Stored(const SimpleStringDict*, std::string_view text) { return std::string(text); }
// The pointer argument exists to pick the overload for the class and is never dereferenced, so
// callers pass a typed null. Encryption is deterministic, which makes the result usable as
// expected file content.
std::string Stored(const EncryptedStringDict*, std::string_view text) { return EncryptionHandler::Encrypt(text); }

// Fixture shared by both classes. Each test gets a fresh directory and points the persistent data
// path at it, so a plain file name given to Open ends up inside it.
template <typename Dict>
class StringDictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::SetPersistentDataPath(dir.path());
    engine::Log::SetConsoleOutput(false);
  }
  void TearDown() override { engine::Log::SetConsoleOutput(true); }

  std::unique_ptr<Dict> Open(const std::string& name = "dict.bin") { return Dict::Create(name); }
  fs::path File(const std::string& name = "dict.bin") const { return dir / name; }
  // Builds the bytes of one entry as the class under test would write them: key block, then value
  // block.
  std::string Entry(std::string_view key, std::string_view value) const {
    std::string out;
    DictionaryFile::AppendEntry(out, Stored(static_cast<Dict*>(nullptr), key), Stored(static_cast<Dict*>(nullptr), value));
    return out;
  }
  // Puts arbitrary bytes on disk, bypassing the dictionary, so that damaged or foreign files can
  // be set up.
  void WriteRaw(const std::string& bytes, const std::string& name = "dict.bin") {
    ASSERT_TRUE(engine::WriteFileAtomic(File(name), bytes));
  }
  std::string ReadRaw(const std::string& name = "dict.bin") { return engine::ReadFileText(File(name)).value_or("<none>"); }
  bool Logged(std::string_view fragment) const {
    for (const auto& line : lines)
      if (line.find(fragment) != std::string::npos) return true;
    return false;
  }

  gorse::test::TempDir dir;
  std::vector<std::string> lines;
  // Declared last so that it is destroyed first; its callback writes to lines, which must still
  // exist.
  engine::ScopedLogListener listener{[this](const engine::LogMessage& m) { lines.emplace_back(m.text); }};
};

using DictTypes = ::testing::Types<SimpleStringDict, EncryptedStringDict>;
TYPED_TEST_SUITE(StringDictTest, DictTypes);

TYPED_TEST(StringDictTest, MissingFileGivesEmptyDictionaryAndNoFileUntilSaved) {
  auto dict = this->Open();
  EXPECT_TRUE(dict->IsEmpty());
  EXPECT_EQ(dict->formatVersion, 1);
  EXPECT_EQ(dict->FilePath(), this->dir.path().string() + "/dict.bin");
  dict->Set("k", "v");
  // Creating and filling a dictionary leaves the disk untouched; the file appears with the first
  // save.
  EXPECT_FALSE(fs::exists(this->File())) << "Set never writes";
  EXPECT_TRUE(dict->Serialize());
  EXPECT_EQ(this->ReadRaw(), Int32(1) + this->Entry("k", "v"));
  // Clear and a successful Remove create the file too.
  auto second = this->Open("second.bin");
  EXPECT_TRUE(second->Clear());
  // An emptied dictionary is saved as the bare version number, four bytes, and the file is not
  // removed.
  EXPECT_EQ(this->ReadRaw("second.bin"), Int32(1));
  auto third = this->Open("third.bin");
  third->Set("a", "1");
  EXPECT_TRUE(third->Remove("a"));
  EXPECT_EQ(this->ReadRaw("third.bin"), Int32(1));
}

TYPED_TEST(StringDictTest, SaveAndLoadKeepEveryPair) {
  {
    // This dictionary goes out of scope before the next Open, so the values read below come from
    // the file and not from the object that stored them.
    auto dict = this->Open();
    dict->Set("name", "Ana");
    dict->Set("h\xC3\xA9llo", "w\xC3\xB6rld \xF0\x9F\x98\x80");
    dict->Set("long", std::string(1000, 'x'));
    dict->Set("name", "Bea");  // replaced
    ASSERT_TRUE(dict->Serialize());
  }
  auto dict = this->Open();
  EXPECT_EQ(dict->Get("name"), "Bea");
  EXPECT_EQ(dict->Get("h\xC3\xA9llo"), "w\xC3\xB6rld \xF0\x9F\x98\x80");
  EXPECT_EQ(dict->Get("long"), std::string(1000, 'x'));
  EXPECT_TRUE(dict->HasKey("name"));
  EXPECT_FALSE(dict->HasKey("absent"));
  EXPECT_EQ(dict->Get("absent"), "");
  EXPECT_EQ(dict->ToJson().front(), '{');
}

struct CorruptCase {
  const char* name;
  int keepEntries;         // complete entries that must survive in memory
  std::string tail;        // bytes after the complete entries
};

// Cuts or damages the third entry in different places. The parser must keep the two entries it
// already read, report a parse failure and delete the file. Negative or huge lengths must be
// refused by comparison with the data present.
TYPED_TEST(StringDictTest, CorruptFilesAreParseFailuresThatKeepEarlierEntries) {
  const std::string good = this->Entry("a", "1") + this->Entry("b", "2");
  const std::string third = this->Entry("c", "3");
  // Size of the stored key with its length prefix: 4 + 1 = 5 bytes in the plain file and 4 + 8 =
  // 12 in the encrypted one. Keeping keyBlock + 2 bytes therefore ends halfway through the value's
  // length, and keyBlock - 1 ends one byte short of the full key.
  const size_t keyBlock = 4 + Stored(static_cast<TypeParam*>(nullptr), "c").size();
  const CorruptCase cases[] = {
      {"cut inside value length", 2, third.substr(0, keyBlock + 2)},
      {"cut inside key length", 2, third.substr(0, 3)},
      {"cut inside key bytes", 2, third.substr(0, keyBlock - 1)},
      {"value block shorter than declared", 2, third.substr(0, third.size() - 1)},
      {"negative key length", 2, Int32(-1) + "abcd"},
      {"hostile 2 GiB key length", 2, Int32(0x7FFFFFFF) + "abcd"},
      {"hostile value length", 2, Int32(1) + "k" + Int32(0x7FFFFFF0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    this->lines.clear();
    this->WriteRaw(Int32(1) + good + c.tail);
    auto dict = this->Open();
    EXPECT_FALSE(fs::exists(this->File())) << "a corrupt file is deleted";
    EXPECT_TRUE(this->Logged("parse file " + this->File().string() + " exception: "));
    EXPECT_EQ(dict->Get("a"), "1");
    EXPECT_EQ(dict->Get("b"), "2");
    EXPECT_FALSE(dict->HasKey("c"));
    // A later save writes what memory holds to a fresh file.
    ASSERT_TRUE(dict->Serialize());
    // The reopened file must parse without error, which shows that the damaged tail was not
    // carried into the new save.
    EXPECT_EQ(this->Open()->Get("b"), "2");
  }
}

TYPED_TEST(StringDictTest, VersionOnlyAndShortFiles) {
  // Four bytes are a complete file: a version and no entries. It loads as empty, keeps its version
  // 7 and stays on disk.
  this->WriteRaw(Int32(7));
  auto dict = this->Open();
  EXPECT_TRUE(dict->IsEmpty());
  EXPECT_EQ(dict->formatVersion, 7);
  EXPECT_TRUE(fs::exists(this->File()));
  // Zero, one and three bytes cannot hold the version. These count as damaged: the version falls
  // back to 1 and the file is deleted. The last string needs its length given because it contains
  // zeros.
  for (std::string shortFile : {std::string(), std::string("\x01"), std::string("\x01\x00\x00", 3)}) {
    this->WriteRaw(shortFile);
    auto d = this->Open();
    EXPECT_TRUE(d->IsEmpty());
    EXPECT_EQ(d->formatVersion, 1);
    EXPECT_FALSE(fs::exists(this->File())) << shortFile.size() << " bytes";
  }
}

TYPED_TEST(StringDictTest, OtherFormatVersionIsKeptOnSave) {
  this->WriteRaw(Int32(42) + this->Entry("k", "v"));
  auto dict = this->Open();
  EXPECT_EQ(dict->formatVersion, 42);
  EXPECT_EQ(dict->Get("k"), "v");
  // Adding a pair and saving must not reset the version to the default 1; the number read from the
  // file is written back.
  dict->Set("k2", "v2");
  ASSERT_TRUE(dict->Serialize());
  EXPECT_EQ(this->ReadRaw().substr(0, 4), Int32(42));
  EXPECT_EQ(this->Open()->formatVersion, 42);
}

TYPED_TEST(StringDictTest, LaterDuplicateEntryWins) {
  this->WriteRaw(Int32(1) + this->Entry("k", "old") + this->Entry("k", "new"));
  EXPECT_EQ(this->Open()->Get("k"), "new");
}

TYPED_TEST(StringDictTest, UnsavedSetIsLostAndRemoveOfAbsentKeyWritesNothing) {
  {
    auto dict = this->Open();
    dict->Set("kept", "1");
    ASSERT_TRUE(dict->Serialize());
    dict->Set("pending", "2");
    // Removing an absent key does not save. If it did, the pending pair would reach the disk with
    // it, and the comparison below would fail.
    EXPECT_FALSE(dict->Remove("absent"));
  }
  EXPECT_EQ(this->ReadRaw(), Int32(1) + this->Entry("kept", "1"));
  auto dict = this->Open();
  EXPECT_FALSE(dict->HasKey("pending"));
  EXPECT_TRUE(dict->Remove("kept"));
  EXPECT_EQ(this->ReadRaw(), Int32(1));
}

TYPED_TEST(StringDictTest, RefusedFileNamesNeverTouchOtherFiles) {
  // Lies beside the temporary directory, where a name starting with "../" would lead. The process
  // id keeps parallel test runs from sharing the file.
  const fs::path outside = this->dir.path().parent_path() / ("outside-" + std::to_string(::getpid()));
  ASSERT_TRUE(engine::WriteFileAtomic(outside, std::string_view("not a dictionary")));
  // Covers climbing out, a subdirectory, the parent itself, an empty name and a backslash. Each
  // must leave a working dictionary without a file.
  for (std::string name : {"../" + outside.filename().string(), std::string("sub/dict"), std::string(".."),
                           std::string(""), std::string("a\\b")}) {
    SCOPED_TRACE(name);
    this->lines.clear();
    auto dict = this->Open(name);
    EXPECT_TRUE(this->Logged("dictionary file name refused"));
    EXPECT_FALSE(dict->HasFile());
    dict->Set("k", "v");
    EXPECT_EQ(dict->Get("k"), "v") << "usable in memory";
    EXPECT_FALSE(dict->Serialize());
    // Remove answers whether the key was present, so it is true even though no save is possible,
    // while Serialize reports false.
    EXPECT_TRUE(dict->Remove("k"));
  }
  EXPECT_EQ(*engine::ReadFileText(outside), "not a dictionary");
  fs::remove(outside);
}

TYPED_TEST(StringDictTest, UnreadableFileIsLoggedAndKept) {
  const std::string bytes = Int32(1) + this->Entry("k", "v");
  this->WriteRaw(bytes);
  // UBSan's first dynamic-type check of a class needs a descriptor of its own; do it before
  // the descriptors run out.
  this->Open("warm-up.bin");
  // Exhaust descriptors: the file is there but cannot be opened (EMFILE).
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  // dup returns the lowest free descriptor number. Once that number becomes the soft limit, the
  // next open fails, because descriptors must stay below the limit. If 0 to 4 are in use, probe is
  // 5 and nothing above 4 can be opened.
  int probe = ::dup(0);
  ASSERT_GE(probe, 0);
  ::close(probe);
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(probe);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // The limit is restored straight after this call, since the checks below have to open files
  // themselves.
  auto dict = this->Open();
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_TRUE(this->Logged("read file " + this->File().string() + " exception: "));
  EXPECT_TRUE(dict->IsEmpty());
  EXPECT_EQ(this->ReadRaw(), bytes) << "a read failure must not delete the player's file";
}

TYPED_TEST(StringDictTest, HugeFileIsNotLoadedAndNotDeleted) {
  this->WriteRaw(Int32(1));
  // One byte over the limit, so the size check is tested right at its edge. The version in front
  // is valid, so the size is the reason for refusal.
  fs::resize_file(this->File(), DictionaryFile::kMaxFileBytes + 1);  // sparse: costs no disk
  auto dict = this->Open();
  EXPECT_TRUE(dict->IsEmpty());
  EXPECT_TRUE(this->Logged("read file " + this->File().string() + " exception: "));
  EXPECT_EQ(fs::file_size(this->File()), DictionaryFile::kMaxFileBytes + 1);
}

TYPED_TEST(StringDictTest, FailedSavesKeepTheOldFileWhole) {
  {
    auto dict = this->Open();
    dict->Set("k", "v");
    ASSERT_TRUE(dict->Serialize());
  }
  const std::string before = this->ReadRaw();
  auto dict = this->Open();
  // Far above the 1024-byte limit set further down, so the write is certain to hit it. The pair
  // also shows later whether memory survived the failed saves.
  dict->Set("big", std::string(64 * 1024, 'x'));

  // No descriptor for the temporary: an open failure on saving.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  int probe = ::dup(0);
  ::close(probe);
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(probe);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  bool saved = dict->Serialize();
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(this->Logged("save file " + this->File().string() + " exception: "));
  EXPECT_EQ(this->ReadRaw(), before);

  // A file-size limit stands in for a full disk: the write itself fails.
  this->lines.clear();
  // By default this signal ends the process when a write passes the file-size limit. Ignored, it
  // lets the write fail with an error that the save can handle.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit fsOld{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &fsOld), 0);
  rlimit fsLow = fsOld;
  // Lowering the soft limit alone matters: an unprivileged process may raise it again up to the
  // unchanged hard limit.
  fsLow.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &fsLow), 0);
  saved = dict->Serialize();
  ::setrlimit(RLIMIT_FSIZE, &fsOld);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(this->Logged("save file " + this->File().string() + " exception: "));
  EXPECT_FALSE(this->Logged("parse file ")) << "a full disk is not a corrupt file";
  EXPECT_EQ(this->ReadRaw(), before);
  // Counts the directory's entries; with the dictionary as the single one, the failed save must
  // have removed its own temporary file.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(this->dir.path())) ++files;
  EXPECT_EQ(files, 1u) << "no temporary left behind";
  EXPECT_EQ(dict->Get("big").size(), 64u * 1024) << "memory unchanged";
  EXPECT_TRUE(dict->Serialize()) << "a later save succeeds";
}

// The process dies after the new contents are in the temporary and before the rename: the
// old file must still be whole, and the next start clears the stale temporary.
TYPED_TEST(StringDictTest, KilledBetweenTempWriteAndRenameKeepsTheOldFile) {
  {
    auto dict = this->Open();
    dict->Set("old", "1");
    ASSERT_TRUE(dict->Serialize());
  }
  const std::string before = this->ReadRaw();
  // The pipe tells the parent when the child has reached the critical moment, so the kill does not
  // depend on timing.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // Runs in the child after the temporary is written. It reports one byte and then waits
    // forever, so the rename cannot happen before the kill. The hook is set after the fork and so
    // exists in the child's memory alone.
    DictionaryFile::SetBeforeReplaceHookForTesting([fd = ready[1]] {
      char c = 'x';
      (void)!::write(fd, &c, 1);
      for (;;) ::pause();
    });
    auto dict = TypeParam::Create("dict.bin");
    dict->Set("new", std::string(100000, 'n'));
    dict->Serialize();
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  // Blocks until the child reports. The parent has closed its own write end, so if the child ends
  // early the read returns 0 and the test fails instead of hanging.
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "child reached the point between write and rename";
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Confirms that the child died from the signal and did not get past the save to its normal exit.
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(this->ReadRaw(), before);
  size_t temps = 0;
  for (const auto& e : fs::directory_iterator(this->dir.path())) temps += e.path().filename() != "dict.bin";
  EXPECT_EQ(temps, 1u) << "the dead save's temporary is there";
  // This load does the cleanup: the temporary counted above must be gone afterwards, and its
  // contents must not have been taken over.
  auto dict = this->Open();
  EXPECT_EQ(dict->Get("old"), "1");
  EXPECT_FALSE(dict->HasKey("new"));
  temps = 0;
  for (const auto& e : fs::directory_iterator(this->dir.path())) temps += e.path().filename() != "dict.bin";
  EXPECT_EQ(temps, 0u) << "stale temporary removed on load";
}

TYPED_TEST(StringDictTest, ClearEmptiesAndSaves) {
  auto dict = this->Open();
  dict->Set("a", "1");
  dict->Set("b", "2");
  ASSERT_TRUE(dict->Clear());
  EXPECT_TRUE(dict->IsEmpty());
  EXPECT_EQ(this->ReadRaw(), Int32(1));
}

// ---- class-specific behaviour ----

class DictFixture : public StringDictTest<SimpleStringDict> {};

TEST_F(DictFixture, SimpleFileLayoutIsExact) {
  auto dict = SimpleStringDict::Create("plain.bin");
  dict->Set("k\xC3\xA9", "");
  ASSERT_TRUE(dict->Serialize());
  // Fifteen bytes: version 1 in four, key length 3 in four, the three key bytes ("k" and the two
  // bytes of é), and value length 0 in four. Lengths count bytes, not characters.
  EXPECT_EQ(ReadRaw("plain.bin"), std::string("\x01\x00\x00\x00\x03\x00\x00\x00k\xC3\xA9\x00\x00\x00\x00", 15));
  auto again = SimpleStringDict::Create("plain.bin");
  EXPECT_TRUE(again->HasKey("k\xC3\xA9")) << "an empty value survives in the plain file";
}

// An empty text encrypts to an empty cipher text, and such an entry is left out on saving. HasKey
// is therefore true before the reload and false after it.
TEST_F(DictFixture, EncryptedEmptyValueLivesInMemoryOnly) {
  auto dict = EncryptedStringDict::Create("enc.bin");
  dict->Set("empty", "");
  dict->Set("full", "x");
  EXPECT_TRUE(dict->HasKey("empty"));
  ASSERT_TRUE(dict->Serialize());
  std::string expected = Int32(1);
  DictionaryFile::AppendEntry(expected, EncryptionHandler::Encrypt("full"), EncryptionHandler::Encrypt("x"));
  EXPECT_EQ(ReadRaw("enc.bin"), expected) << "cipher lengths are multiples of 8; the empty value is not written";
  auto again = EncryptedStringDict::Create("enc.bin");
  EXPECT_FALSE(again->HasKey("empty"));
  EXPECT_EQ(again->Get("full"), "x");
}

TEST_F(DictFixture, EncryptedKeySetTwiceIsStoredOnce) {
  auto dict = EncryptedStringDict::Create("enc.bin");
  dict->Set("k", "1");
  dict->Set("k", "2");
  EXPECT_EQ(dict->DataDict().size(), 1u);
  ASSERT_TRUE(dict->Serialize());
  EXPECT_EQ(EncryptedStringDict::Create("enc.bin")->Get("k"), "2");
}

// Encryption drops zeros on the way back, so "a\0b" and "ab" would be two cipher keys for one
// plain key. The dictionary treats them as the same key from the start: the second Set replaces
// the first.
TEST_F(DictFixture, EncryptedKeysWithZeroCharactersCannotCollideInTheFile) {
  auto dict = EncryptedStringDict::Create("enc.bin");
  dict->Set(std::string("a\0b", 3), "1");
  dict->Set("ab", "2");
  EXPECT_EQ(dict->DataDict().size(), 1u);
  EXPECT_EQ(dict->Get("ab"), "2");
  ASSERT_TRUE(dict->Serialize());
  auto again = EncryptedStringDict::Create("enc.bin");
  EXPECT_TRUE(fs::exists(File("enc.bin")));
  EXPECT_EQ(again->Get("ab"), "2");
}

TEST_F(DictFixture, EncryptedFileWithTwoCipherKeysForOnePlainKeyIsAParseFailure) {
  // Eight zeros encrypt to one block of pure padding. Appended to the cipher of "a" it gives a
  // different 16-byte key that still decrypts to "a", which is how the file gets two cipher keys
  // for one plain key.
  auto zeros = EncryptionHandler::SingleEncrypt(std::string(8, '\0'));
  std::string file = Int32(1);
  DictionaryFile::AppendEntry(file, EncryptionHandler::Encrypt("a"), EncryptionHandler::Encrypt("1"));
  DictionaryFile::AppendEntry(file, EncryptionHandler::Encrypt("a") + std::string(zeros.begin(), zeros.end()),
                              EncryptionHandler::Encrypt("2"));
  WriteRaw(file, "enc.bin");
  auto dict = EncryptedStringDict::Create("enc.bin");
  EXPECT_FALSE(fs::exists(File("enc.bin")));
  EXPECT_EQ(dict->Get("a"), "1");
  // The refused second entry must not be added to one map and missing from the other; the value
  // from the first entry stays.
  EXPECT_EQ(dict->DataDict().size(), dict->DecryptedDataDict().size()) << "maps stay in step";
}

// The two classes differ on import. The plain one empties itself before reading the text and does
// not save, so a bad text leaves it empty. The encrypted one keeps its contents on an error and
// saves after success. An empty text is accepted by both.
TEST_F(DictFixture, JsonImportAndExport) {
  auto simple = SimpleStringDict::Create("s.bin");
  simple->Set("old", "x");
  std::string error;
  ASSERT_TRUE(simple->FromJson(R"({"a":"1","b":"two"})", &error)) << error;
  EXPECT_FALSE(simple->HasKey("old"));
  EXPECT_EQ(simple->ToJson(), R"({"a":"1","b":"two"})");
  EXPECT_FALSE(fs::exists(File("s.bin"))) << "the plain dictionary does not save on import";
  EXPECT_FALSE(simple->FromJson(R"({"a":1})", &error));
  EXPECT_NE(error.find("not a string"), std::string::npos);
  EXPECT_TRUE(simple->IsEmpty()) << "already emptied";
  EXPECT_FALSE(simple->FromJson("[1]", &error));
  EXPECT_FALSE(simple->FromJson(std::string(150000, '['), &error));
  EXPECT_NE(error.find("nested deeper than"), std::string::npos) << error;
  EXPECT_TRUE(simple->FromJson("", &error));

  auto enc = EncryptedStringDict::Create("e.bin");
  enc->Set("old", "x");
  ASSERT_TRUE(enc->FromJson(R"({"a":"1","\u00e9":"\u4e2d"})", &error)) << error;
  EXPECT_FALSE(enc->HasKey("old"));
  EXPECT_EQ(enc->Get("\xC3\xA9"), "\xE4\xB8\xAD");
  EXPECT_TRUE(fs::exists(File("e.bin"))) << "the encrypted dictionary saves on import";
  EXPECT_EQ(EncryptedStringDict::Create("e.bin")->ToJson(), enc->ToJson());
  // Holds a quote, a backslash, a line break, a tab, a control character and a two-byte character,
  // used both as key and as value so that escaping is tested on each side.
  const std::string awkward = "q\"b\\s\n\t\x01/\xC3\xA9";
  enc->Set(awkward, awkward);
  auto roundTrip = EncryptedStringDict::Create("e2.bin");
  ASSERT_TRUE(roundTrip->FromJson(enc->ToJson(), &error)) << error << enc->ToJson();
  EXPECT_EQ(roundTrip->Get(awkward), awkward) << "JSON escaping round-trips";
  // Takes the pair out again, so the checks after the bad import look at the originally imported
  // data.
  enc->Remove(awkward);
  EXPECT_FALSE(enc->FromJson("{bad", &error));
  EXPECT_EQ(enc->Get("a"), "1") << "unchanged on a JSON error";
  EXPECT_TRUE(enc->FromJson("", &error));
  EXPECT_EQ(enc->Get("a"), "1") << "an empty text does nothing";
}

TEST_F(DictFixture, SimpleLoadsIllFormedUtf8AsReplacement) {
  std::string file = Int32(1);
  DictionaryFile::AppendEntry(file, "k", "bad\xFF");
  WriteRaw(file, "s.bin");
  // The repair happens on loading: the byte 0xFF, which UTF-8 never uses, becomes U+FFFD, and the
  // entry is kept instead of being treated as damage.
  EXPECT_EQ(SimpleStringDict::Create("s.bin")->Get("k"), "bad\xEF\xBF\xBD");
}

}  // namespace
