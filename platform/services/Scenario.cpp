// Strict reading of SDK scenarios.
#include "platform/services/Scenario.h"

#include <cctype>
#include <initializer_list>
#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/engine/JsonParse.h"

namespace services {

namespace {

using Value = rapidjson::Value;

// A refusal with the path of the value that caused it.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws the Refusal that ParseScenario catches and turns into its error text. Since it never
// returns, code after a failed check may rely on the check having held.
[[noreturn]] void Refuse(const std::string& path, const std::string& reason) { throw Refusal(path + ": " + reason); }

// Joins the accepted names for an error message. The map sorts its keys, so kLoginKinds gives
// "cancelled, empty, error, null, success" whatever order the table is written in.
std::string Kinds(const std::map<std::string, int, std::less<>>& names) {
  std::string out;
  for (const auto& [name, v] : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Strict reader for one JSON object. The constructor refuses a value that is not an object and a
// field outside the allowed list, so a misspelt optional field fails instead of quietly leaving
// its default in place. The typed getters return empty for an absent field and throw for one that
// is present but wrong, which lets callers supply defaults with value_or.
class Object {
 public:
  Object(const Value& v, std::string path, std::initializer_list<std::string_view> allowed) : m_v(v), m_path(std::move(path)) {
    if (!v.IsObject()) Refuse(m_path, "must be an object");
    for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
      std::string_view key(it->name.GetString(), it->name.GetStringLength());
      bool known = false;
      for (auto a : allowed) known |= a == key;
      if (!known) Refuse(m_path, fmt::format("unknown field '{}'", key));
    }
  }
  // The lookup passes the key's length, so the key need not end in a null character. A field
  // holding JSON null is found and returned; nullptr means the field is absent.
  const Value* Get(std::string_view key) const {
    auto it = m_v.FindMember(rapidjson::StringRef(key.data(), key.size()));
    return it == m_v.MemberEnd() ? nullptr : &it->value;
  }
  std::string Path(std::string_view key) const { return m_path + "." + std::string(key); }

  std::optional<std::string> Text(std::string_view key) const {
    const Value* v = Get(key);
    if (!v) return std::nullopt;
    if (!v->IsString()) Refuse(Path(key), "must be a string");
    if (v->GetStringLength() > kScenarioMaxText) Refuse(Path(key), fmt::format("longer than {} bytes", kScenarioMaxText));
    return std::string(v->GetString(), v->GetStringLength());
  }
  // A string, or any JSON value written as compact text (a profile given as an object).
  std::optional<std::string> TextOrJson(std::string_view key) const {
    const Value* v = Get(key);
    // Strings go through Text so that they come back without JSON quotes, and absent fields go
    // there to come back empty. For other values the size limit applies to the compact text
    // written below, not to the spacing in the scenario.
    if (!v || v->IsString()) return Text(key);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    v->Accept(writer);
    if (buffer.GetSize() > kScenarioMaxText) Refuse(Path(key), fmt::format("longer than {} bytes", kScenarioMaxText));
    return std::string(buffer.GetString(), buffer.GetSize());
  }
  std::optional<int64_t> Int(std::string_view key, int64_t lo, int64_t hi) const {
    const Value* v = Get(key);
    if (!v) return std::nullopt;
    // Refuses 1.5, but also 1.0, which the parser stores as a double, and whole numbers that do
    // not fit in 64 bits.
    if (!v->IsInt64()) Refuse(Path(key), "must be a whole number");
    int64_t n = v->GetInt64();
    if (n < lo || n > hi) Refuse(Path(key), fmt::format("must be from {} to {}, got {}", lo, hi, n));
    return n;
  }
  std::optional<bool> Bool(std::string_view key) const {
    const Value* v = Get(key);
    if (!v) return std::nullopt;
    if (!v->IsBool()) Refuse(Path(key), "must be true or false");
    return v->GetBool();
  }
  // Looks the field's text up in a name table and casts the number found to E, so the table must
  // hold values of E. An unknown name throws, so an empty result means the field is absent;
  // callers that have already checked Get may dereference it directly.
  template <class E>
  std::optional<E> Name(std::string_view key, const std::map<std::string, int, std::less<>>& names) const {
    auto text = Text(key);
    if (!text) return std::nullopt;
    auto it = names.find(*text);
    if (it == names.end()) Refuse(Path(key), fmt::format("unknown name \"{}\" (one of: {})", *text, Kinds(names)));
    return static_cast<E>(it->second);
  }
  // Each field replaces its part of the fallback independently: with the fallback {1, "referrer"},
  // a value giving just "after": 5 yields 5 frames on thread "referrer".
  Timing ReadTiming(Timing fallback = {}) const {
    Timing t = fallback;
    if (auto n = Int("after", 0, kScenarioMaxFrames)) t.afterFrames = *n;
    if (auto name = Text("thread")) {
      if (name->empty() || name->size() > 32) Refuse(Path("thread"), "must be 1 to 32 characters");
      for (char c : *name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
          Refuse(Path("thread"), fmt::format("\"{}\": only letters, digits, '-', '_' and '.'", *name));
      t.thread = *name;
    }
    return t;
  }

 private:
  // A reference, not a copy: the JSON value must outlive this object. The document in
  // ParseScenario and the shorthand value in ReadAdStep both do.
  const Value& m_v;
  std::string m_path;
};

// Calls f with each element and its indexed path. An absent list counts as having no entries,
// while a present value that is not an array is refused. Nested calls extend the path, so the
// third step of the first show is "ads.shows[0][2]".
template <class F>
void EachOf(const Value* v, const std::string& path, F f) {
  if (!v) return;
  if (!v->IsArray()) Refuse(path, "must be an array");
  if (v->Size() > kScenarioMaxEntries) Refuse(path, fmt::format("more than {} entries", kScenarioMaxEntries));
  for (rapidjson::SizeType i = 0; i < v->Size(); ++i) f((*v)[i], fmt::format("{}[{}]", path, i));
}

// Serves two enums: ReadProfile casts these LoginOutcome numbers to ProfileOutcome::Kind. Both
// enums must list their kinds in the same order, or a profile's "outcome" would select the wrong
// kind.
const std::map<std::string, int, std::less<>> kLoginKinds = {
    {"success", static_cast<int>(LoginOutcome::Kind::Success)}, {"error", static_cast<int>(LoginOutcome::Kind::Error)},
    {"cancelled", static_cast<int>(LoginOutcome::Kind::Cancelled)}, {"empty", static_cast<int>(LoginOutcome::Kind::Empty)},
    {"null", static_cast<int>(LoginOutcome::Kind::Null)}};

const std::map<std::string, int, std::less<>> kAdKinds = {
    {"opened", static_cast<int>(AdStep::Kind::Opened)},         {"closed", static_cast<int>(AdStep::Kind::Closed)},
    {"available", static_cast<int>(AdStep::Kind::Available)},   {"unavailable", static_cast<int>(AdStep::Kind::Unavailable)},
    {"started", static_cast<int>(AdStep::Kind::Started)},       {"ended", static_cast<int>(AdStep::Kind::Ended)},
    {"rewarded", static_cast<int>(AdStep::Kind::Rewarded)},     {"showFailed", static_cast<int>(AdStep::Kind::ShowFailed)},
    {"clicked", static_cast<int>(AdStep::Kind::Clicked)}};

ProfileOutcome ReadProfile(const Value& v, const std::string& path) {
  Object o(v, path, {"outcome", "raw", "error", "after", "thread"});
  ProfileOutcome p;
  p.kind = o.Name<ProfileOutcome::Kind>("outcome", kLoginKinds).value_or(ProfileOutcome::Kind::Success);
  // An explicit "raw" is kept even when it is an empty string; a success that leaves it out gets
  // the default test profile. Other kinds without it keep an empty text.
  if (auto raw = o.TextOrJson("raw")) p.raw = *raw;
  else if (p.kind == ProfileOutcome::Kind::Success) p.raw = SocialLogin::DefaultOutcome().profile.raw;
  if (auto e = o.Text("error")) p.error = *e;
  p.timing = o.ReadTiming();
  return p;
}

LoginOutcome ReadLogin(const Value& v, const std::string& path) {
  Object o(v, path, {"outcome", "userId", "token", "raw", "error", "duplicate", "after", "thread", "profile"});
  // The outcome has no default here, unlike in a profile, and this check is what makes the
  // dereference of Name below valid.
  if (!o.Get("outcome")) Refuse(path, "needs \"outcome\" (one of: " + Kinds(kLoginKinds) + ")");
  LoginOutcome d = SocialLogin::DefaultOutcome();
  LoginOutcome out;
  out.kind = *o.Name<LoginOutcome::Kind>("outcome", kLoginKinds);
  out.userId = o.Text("userId").value_or(d.userId);
  out.token = o.Text("token").value_or(d.token);
  // Left empty rather than filled from the defaults: the sign-in then builds the response from
  // this outcome's own user id and token.
  out.raw = o.Text("raw").value_or("");
  out.error = o.Text("error").value_or("");
  out.duplicate = o.Bool("duplicate").value_or(false);
  out.timing = o.ReadTiming();
  out.profile = d.profile;
  // A given profile replaces the default one whole, and ReadProfile fills its gaps.
  if (const Value* p = o.Get("profile")) out.profile = ReadProfile(*p, o.Path("profile"));
  return out;
}

AdStep ReadAdStep(const Value& given, const std::string& path, bool availabilityOnly) {
  // A bare name stands for {"event": name} with the default timing.
  Value shorthand;
  rapidjson::Document::AllocatorType scratch;
  // Wraps a bare name in an object so that both forms pass through the same checks below. The
  // string is copied into scratch, which lives as long as the reading does.
  if (given.IsString()) {
    shorthand.SetObject();
    shorthand.AddMember("event", Value(given.GetString(), given.GetStringLength(), scratch), scratch);
  }
  const Value& v = given.IsString() ? shorthand : given;
  Object o(v, path, {"event", "placement", "rewardName", "rewardAmount", "code", "description", "after", "thread"});
  if (!o.Get("event")) Refuse(path, "needs \"event\" (one of: " + Kinds(kAdKinds) + ")");
  AdStep s;
  s.kind = *o.Name<AdStep::Kind>("event", kAdKinds);
  // The step's kind is read first, so "rewarded" in the timeline is refused with the path
  // "ads.availability[0].event", while the same name is accepted within a show.
  if (availabilityOnly && s.kind != AdStep::Kind::Available && s.kind != AdStep::Kind::Unavailable)
    Refuse(o.Path("event"), "the availability timeline takes only \"available\" and \"unavailable\"");
  if (auto t = o.Text("placement")) s.placement.name = *t;
  if (auto t = o.Text("rewardName")) s.placement.rewardName = *t;
  // The 32-bit bounds make the narrowing cast lossless.
  if (auto n = o.Int("rewardAmount", INT32_MIN, INT32_MAX)) s.placement.rewardAmount = static_cast<int>(*n);
  if (auto n = o.Int("code", INT32_MIN, INT32_MAX)) s.error.code = static_cast<int>(*n);
  if (auto t = o.Text("description")) s.error.description = *t;
  s.timing = o.ReadTiming();
  return s;
}

void Read(const Value& root, Scenario& out) {
  Object top(root, "scenario", {"login", "ads", "referrer", "attribution", "about"});
  EachOf(top.Get("login"), "login", [&](const Value& v, const std::string& p) { out.logins.push_back(ReadLogin(v, p)); });
  if (const Value* ads = top.Get("ads")) {
    Object a(*ads, "ads", {"availability", "shows"});
    // Keeps an absent timeline apart from an empty one: absent leaves the optional unset and the
    // ad SDK's default in force, while [] sets an empty timeline that replaces that default.
    if (a.Get("availability")) {
      out.availability.emplace();
      EachOf(a.Get("availability"), "ads.availability",
             [&](const Value& v, const std::string& p) { out.availability->push_back(ReadAdStep(v, p, true)); });
    }
    EachOf(a.Get("shows"), "ads.shows", [&](const Value& show, const std::string& p) {
      std::vector<AdStep> steps;
      EachOf(&show, p, [&](const Value& v, const std::string& sp) { steps.push_back(ReadAdStep(v, sp, false)); });
      out.shows.push_back(std::move(steps));
    });
  }
  EachOf(top.Get("referrer"), "referrer", [&](const Value& v, const std::string& p) {
    Object o(v, p, {"code", "data", "duplicate", "after", "thread"});
    ReferrerOutcome r;
    if (auto n = o.Int("code", INT32_MIN, INT32_MAX)) r.code = static_cast<int32_t>(*n);
    if (auto t = o.Text("data")) r.data = *t;
    r.duplicate = o.Bool("duplicate").value_or(false);
    r.timing = o.ReadTiming({1, "referrer"});
    out.referrers.push_back(std::move(r));
  });
  if (const Value* at = top.Get("attribution")) {
    Object o(*at, "attribution", {"network", "tracker", "adid"});
    out.attribution.network = o.Text("network");
    out.attribution.tracker = o.Text("tracker");
    out.attribution.adid = o.Text("adid");
  }
}

}  // namespace

// Fills a local Scenario and moves it to out once everything has been read, so a failure leaves
// out as it was. Only Refusal is caught; another exception, such as a failed allocation, passes to
// the caller. The error pointer may be null.
bool ParseScenario(std::string_view json, Scenario& out, std::string_view what, std::string* error) {
  rapidjson::Document doc;
  std::string parseError;
  if (!engine::ParseJson(json, doc, what, &parseError)) {
    if (error) *error = "sdk scenario " + parseError;
    return false;
  }
  Scenario parsed;
  try {
    Read(doc, parsed);
  } catch (const Refusal& r) {
    if (error) *error = fmt::format("sdk scenario {}: {}", what, r.what());
    return false;
  }
  out = std::move(parsed);
  return true;
}

}  // namespace services
