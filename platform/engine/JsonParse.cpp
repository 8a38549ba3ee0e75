#include "platform/engine/JsonParse.h"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace engine {
namespace {

using rapidjson::SizeType;

// Passes the parser's events to the document, refusing to open a container past the cap.
// Building stops at the first refusal, so a hostile text costs at most maxDepth open values.
class DepthCappedBuilder {
 public:
  DepthCappedBuilder(rapidjson::Document& doc, unsigned maxDepth) : m_doc(doc), m_maxDepth(maxDepth) {}

  bool Null() { return m_doc.Null(); }
  bool Bool(bool b) { return m_doc.Bool(b); }
  bool Int(int i) { return m_doc.Int(i); }
  bool Uint(unsigned u) { return m_doc.Uint(u); }
  bool Int64(int64_t i) { return m_doc.Int64(i); }
  bool Uint64(uint64_t u) { return m_doc.Uint64(u); }
  bool Double(double d) { return m_doc.Double(d); }
  bool RawNumber(const char* s, SizeType n, bool copy) { return m_doc.RawNumber(s, n, copy); }
  bool String(const char* s, SizeType n, bool copy) { return m_doc.String(s, n, copy); }
  bool Key(const char* s, SizeType n, bool copy) { return m_doc.Key(s, n, copy); }
  bool StartObject() { return Enter() && m_doc.StartObject(); }
  bool EndObject(SizeType members) {
    --m_depth;
    return m_doc.EndObject(members);
  }
  bool StartArray() { return Enter() && m_doc.StartArray(); }
  bool EndArray(SizeType elements) {
    --m_depth;
    return m_doc.EndArray(elements);
  }

  bool tooDeep() const { return m_tooDeep; }

 private:
  bool Enter() {
    if (m_depth >= m_maxDepth) {
      m_tooDeep = true;
      return false;
    }
    ++m_depth;
    return true;
  }

  rapidjson::Document& m_doc;
  unsigned m_maxDepth;
  unsigned m_depth = 0;
  bool m_tooDeep = false;
};

template <unsigned Flags>
rapidjson::ParseResult Run(std::string_view text, rapidjson::Document& doc, DepthCappedBuilder& builder) {
  rapidjson::ParseResult result;
  auto generate = [&](rapidjson::Document&) {
    rapidjson::MemoryStream bytes(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(bytes);
    rapidjson::Reader reader;
    result = reader.Parse<Flags | rapidjson::kParseIterativeFlag>(in, builder);
    return !result.IsError();
  };
  doc.Populate(generate);
  return result;
}

}  // namespace

bool ParseJson(std::string_view text, rapidjson::Document& doc, std::string_view what, std::string* error,
               const JsonParseOptions& options) {
  doc.SetNull();
  DepthCappedBuilder builder(doc, options.maxDepth);
  const rapidjson::ParseResult result = options.nanAndInf ? Run<rapidjson::kParseNanAndInfFlag>(text, doc, builder)
                                                          : Run<rapidjson::kParseNoFlags>(text, doc, builder);
  if (!result.IsError()) return true;
  doc.SetNull();
  if (error) {
    if (builder.tooDeep())
      *error = fmt::format("{}: nested deeper than {} levels at offset {}", what, options.maxDepth, result.Offset());
    else
      *error = fmt::format("{}: {} at offset {}", what, rapidjson::GetParseError_En(result.Code()), result.Offset());
  }
  return false;
}

}  // namespace engine
