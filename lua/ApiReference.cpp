#include "lua/ApiReference.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "platform/script/ClassTable.h"

namespace lua {

namespace {

using script::detail::ClassInfo;
using script::detail::EnumInfo;
using script::detail::Member;
using script::detail::Overload;

struct Row {
  std::string name;
  std::string kind;  // static, instance, constructor, property r/rw, static property r/rw, event, static event
  std::vector<const Overload*> overloads;
  bool dropSelf = false;  // the first parameter is the object
  bool value = false;     // a property: show the getter's result type
};

std::vector<Row> Rows(const ClassInfo& cls) {
  std::vector<Row> rows;
  for (const auto& m : cls.members) {
    Row row{m->name, "", {}, false, false};
    for (const auto& o : m->overloads) row.overloads.push_back(o.get());
    bool event = !row.overloads.empty() && row.overloads.front()->IsEvent();
    switch (m->kind) {
      case Member::Static: row.kind = event ? "static event" : "static"; break;
      case Member::Method: row.kind = "instance"; row.dropSelf = true; break;
      case Member::Event: row.kind = "event"; break;
      case Member::Constructor: row.kind = "constructor"; row.name = cls.fullName; break;
      case Member::Getter:
        row.kind = cls.Find(Member::Setter, m->name) ? "property rw" : "property r";
        row.value = true;
        break;
      case Member::StaticGetter:
        row.kind = cls.Find(Member::StaticSetter, m->name) ? "static property rw" : "static property r";
        row.value = true;
        break;
      case Member::Setter:
      case Member::StaticSetter: continue;
    }
    rows.push_back(std::move(row));
  }
  auto order = [](const Row& r) {
    static const std::map<std::string, int> kOrder = {
        {"constructor", 0}, {"static", 1}, {"static property r", 2}, {"static property rw", 2}, {"static event", 3},
        {"instance", 4},    {"property r", 5}, {"property rw", 5},     {"event", 6}};
    return kOrder.at(r.kind);
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    return order(a) != order(b) ? order(a) < order(b) : a.name < b.name;
  });
  return rows;
}

std::vector<std::string> Params(const Overload& o, bool dropSelf) {
  std::vector<std::string> p = o.ParamTypes();
  if (dropSelf && !p.empty()) p.erase(p.begin());
  return p;
}

std::string Signature(const Row& row, const Overload& o) {
  if (row.value) return o.ResultType();
  std::string out = "(" + fmt::format("{}", fmt::join(Params(o, row.dropSelf), ", ")) + ")";
  if (!o.ResultType().empty()) out += " -> " + o.ResultType();
  return out;
}

std::vector<std::string> BaseNames(const ClassInfo& cls) {
  std::vector<std::string> out;
  for (const auto& b : cls.bases) out.push_back(script::detail::ExportedName(b.typeId, "?"));
  return out;
}

template <class T>
std::vector<const T*> Sorted(std::vector<const T*> v) {
  std::sort(v.begin(), v.end(), [](const T* a, const T* b) { return a->fullName < b->fullName; });
  return v;
}

// ---- LuaLS types --------------------------------------------------------------------------

std::string LuaType(std::string t);

std::vector<std::string> SplitTop(std::string_view s) {
  std::vector<std::string> parts;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') ++depth;
    else if (s[i] == '>') --depth;
    else if (s[i] == ',' && depth == 0) {
      parts.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < s.size()) parts.emplace_back(s.substr(start));
  for (auto& p : parts) {
    while (!p.empty() && p.front() == ' ') p.erase(p.begin());
    while (!p.empty() && p.back() == ' ') p.pop_back();
  }
  return parts;
}

std::string FunType(const std::vector<std::string>& args, const std::string& result) {
  std::string out = "fun(";
  for (size_t i = 0; i < args.size(); ++i) out += fmt::format("{}a{}: {}", i ? ", " : "", i + 1, LuaType(args[i]));
  out += ")";
  if (!result.empty()) out += ": " + LuaType(result);
  return out;
}

std::string LuaType(std::string t) {
  bool optional = !t.empty() && t.back() == '?';
  if (optional) t.pop_back();
  std::string out;
  if (t == "int" || t == "long") out = "integer";
  else if (t == "float" || t == "double") out = "number";
  else if (t == "bool") out = "boolean";
  else if (t == "string" || t == "byte[]") out = "string";
  else if (t == "object" || t.empty()) out = "any";
  else if (t == "function" || t == "table") out = t;
  else if (t.size() > 2 && t.ends_with("[]")) out = LuaType(t.substr(0, t.size() - 2)) + "[]";
  else if (t.starts_with("Dictionary<")) {
    auto parts = SplitTop(std::string_view(t).substr(11, t.size() - 12));
    out = "table<string, " + LuaType(parts.size() > 1 ? parts[1] : "any") + ">";
  } else if (t == "Action") out = "fun()";
  else if (t.starts_with("Action<")) out = FunType(SplitTop(std::string_view(t).substr(7, t.size() - 8)), "");
  else if (t.starts_with("Func<")) {
    auto parts = SplitTop(std::string_view(t).substr(5, t.size() - 6));
    std::string result = parts.empty() ? "" : parts.back();
    if (!parts.empty()) parts.pop_back();
    out = FunType(parts.size() == 1 && parts[0] == "Action" ? std::vector<std::string>{} : parts, result);
  } else out = t;
  return optional ? out + "?" : out;
}

std::string ParamName(size_t i) { return fmt::format("a{}", i + 1); }

}  // namespace

std::string ApiMarkdown(const script::Registry& registry) {
  std::string out =
      "# Script API reference\n\n"
      "Generated by `gorse api` from the export list itself (`gorse api --format luals` writes the same as\n"
      "annotation stubs for Lua language servers). Do not edit: a test fails when this file is stale.\n\n"
      "Kinds: **static** (`Class.F(...)`), **instance** (`obj:M(...)`), **constructor** (`Class(...)`),\n"
      "**property r / rw** (`obj.P`, `obj.P = v`), **static property**, **event** (`obj:E(\"+\", fn)`,\n"
      "`obj:E(\"-\", fn)`), and enumerations (pass the number or the value's name). A `?` marks an\n"
      "argument that may be left out. Wrong arguments raise \"invalid arguments to Class.Member!\".\n";
  out += "\n## Classes\n";
  for (const ClassInfo* cls : Sorted(registry.Classes())) {
    out += fmt::format("\n### {}\n", cls->fullName);
    auto bases = BaseNames(*cls);
    if (!bases.empty()) out += fmt::format("\nBase: {}\n", fmt::join(bases, ", "));
    auto rows = Rows(*cls);
    if (rows.empty()) {
      out += "\n(no members)\n";
      continue;
    }
    out += "\n| member | kind | type |\n|---|---|---|\n";
    for (const Row& row : rows) {
      std::vector<std::string> sigs;
      for (const Overload* o : row.overloads) sigs.push_back("`" + Signature(row, *o) + "`");
      out += fmt::format("| `{}` | {} | {} |\n", row.name, row.kind, fmt::join(sigs, "<br>"));
    }
  }
  out += "\n## Enumerations\n";
  for (const EnumInfo* e : Sorted(registry.Enums())) {
    out += fmt::format("\n### {}\n\n", e->fullName);
    std::vector<std::string> values;
    for (const auto& [name, value] : e->values) values.push_back(fmt::format("`{}` = {}", name, value));
    out += fmt::format("{}\n", fmt::join(values, ", "));
  }
  return out;
}

std::string ApiLuaLs(const script::Registry& registry) {
  std::string out = "---@meta\n-- Generated by `gorse api --format luals`: the host classes scripts see. Do not edit.\n";
  std::vector<std::string> declared;
  auto declarePath = [&](const std::string& fullName) {
    // Namespaces ("NetLib.RemotingCall") are nested tables.
    for (size_t dot = fullName.find('.'); dot != std::string::npos; dot = fullName.find('.', dot + 1)) {
      std::string ns = fullName.substr(0, dot);
      if (std::find(declared.begin(), declared.end(), ns) != declared.end()) continue;
      declared.push_back(ns);
      out += fmt::format("{} = {} or {{}}\n", ns, ns);
    }
  };
  for (const EnumInfo* e : Sorted(registry.Enums())) {
    declarePath(e->fullName);
    out += fmt::format("\n---@enum {}\n{} = {{\n", e->fullName, e->fullName);
    for (const auto& [name, value] : e->values) out += fmt::format("  {} = {},\n", name, value);
    out += "}\n";
  }
  for (const ClassInfo* cls : Sorted(registry.Classes())) {
    declarePath(cls->fullName);
    auto bases = BaseNames(*cls);
    const std::string& c = cls->fullName;
    out += fmt::format("\n---@class {}{}\n", c, bases.empty() ? "" : " : " + fmt::format("{}", fmt::join(bases, ", ")));
    auto rows = Rows(*cls);
    for (const Row& row : rows) {
      if (!row.value || row.kind.starts_with("static")) continue;
      out += fmt::format("---@field {} {}\n", row.name, LuaType(row.overloads.front()->ResultType()));
    }
    for (const Row& row : rows) {
      if (row.kind != "constructor") continue;
      for (const Overload* o : row.overloads) {
        auto p = Params(*o, false);
        std::vector<std::string> args;
        for (size_t i = 0; i < p.size(); ++i) args.push_back(fmt::format("{}: {}", ParamName(i), LuaType(p[i])));
        out += fmt::format("---@overload fun({}): {}\n", fmt::join(args, ", "), c);
      }
    }
    out += fmt::format("{} = {{}}\n", c);
    for (const Row& row : rows) {
      if (row.kind == "constructor") continue;
      if (row.value) {  // static properties
        out += fmt::format("---@type {}\n{}.{} = nil\n", LuaType(row.overloads.front()->ResultType()), c, row.name);
        continue;
      }
      bool method = row.kind == "instance" || row.kind == "event";
      const Overload* first = row.overloads.front();
      auto params = Params(*first, row.dropSelf);
      std::vector<std::string> names;
      for (size_t i = 0; i < params.size(); ++i) {
        bool optional = !params[i].empty() && params[i].back() == '?';
        std::string type = LuaType(params[i]);
        if (optional) type.pop_back();
        out += fmt::format("---@param {}{} {}\n", ParamName(i), optional ? "?" : "", type);
        names.push_back(ParamName(i));
      }
      if (!first->ResultType().empty()) out += fmt::format("---@return {}\n", LuaType(first->ResultType()));
      for (size_t k = 1; k < row.overloads.size(); ++k) {
        auto p = Params(*row.overloads[k], row.dropSelf);
        std::vector<std::string> args;
        if (method) args.push_back("self: " + c);
        for (size_t i = 0; i < p.size(); ++i) args.push_back(fmt::format("{}: {}", ParamName(i), LuaType(p[i])));
        std::string r = row.overloads[k]->ResultType();
        out += fmt::format("---@overload fun({}){}\n", fmt::join(args, ", "), r.empty() ? "" : ": " + LuaType(r));
      }
      out += fmt::format("function {}{}{}({}) end\n", c, method ? ":" : ".", row.name, fmt::join(names, ", "));
    }
  }
  return out;
}

}  // namespace lua
