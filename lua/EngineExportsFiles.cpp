// The file, directory, path and stopwatch facilities for scripts. Every path a script names goes
// through the one confinement rule: it resolves (symlinks followed) inside the writable
// directory, and relative paths are taken from there; the checked path is what is acted on.
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "boot/core/PathHelper.h"
#include "lua/EngineExports.h"
#include "platform/engine/ConfinedPath.h"
#include "platform/engine/Files.h"

namespace lua::engine_exports {

namespace {

namespace fs = std::filesystem;

// Gives scripts file, directory and path operations and a stopwatch. File and directory rows first
// pass the script's path through Confined, which raises on a refused path, and then work on the
// path it returns. System calls use the error_code forms, so each row decides whether a failure
// raises or becomes false. Whole files are read and written in one piece, which is why sizes are
// limited here.
constexpr size_t kMaxScriptFileBytes = 64u * 1024 * 1024;  // a read past this is refused, not attempted

// The writable directory is both the only permitted root and the base for relative paths. Callers
// must use the returned path and not the script's text, since only the returned one was checked.
// Pass followFinal as false when the operation is about the entry itself, as the deletes do.
fs::path Confined(std::string_view path, [[maybe_unused]] const char* member, engine::PathAccess access, engine::PathTarget target,
                  bool followFinal = true) {
  fs::path root = PathHelper::GetWritablePath();
  const engine::PathRoot roots[] = {{root, true}};
  std::string error;
  auto full = engine::ConfinePath(path, roots, {.access = access, .target = target, .followFinal = followFinal, .base = root},
                                  &error);
  if (!full) throw std::runtime_error(error);
  return *full;
}

// A small stopwatch on the monotonic clock (what scripts time their own work with).
class Stopwatch {
 public:
  // Starting a running watch changes nothing; otherwise the time since the first start would be
  // lost.
  void Start() {
    if (!m_running) {
      m_started = Clock::now();
      m_running = true;
    }
  }
  void Stop() {
    if (m_running) {
      // Adds the finished stretch to the earlier ones, so stopping pauses the watch: 2 s, a stop,
      // then 3 s more give 5 s.
      m_elapsed += Clock::now() - m_started;
      m_running = false;
    }
  }
  // The start time is left as it is, because it is read only while running and Start sets it anew.
  void Reset() {
    m_elapsed = {};
    m_running = false;
  }
  void Restart() {
    // Reset has to come first: Start does nothing on a watch that is still running.
    Reset();
    Start();
  }
  bool running() const { return m_running; }
  double ElapsedSeconds() const {
    // Includes the current stretch without ending it, so a script can read the time while the
    // watch runs.
    auto total = m_elapsed + (m_running ? Clock::now() - m_started : Clock::duration{});
    return std::chrono::duration<double>(total).count();
  }

 private:
  using Clock = std::chrono::steady_clock;
  // Has a meaning only while m_running is true.
  Clock::time_point m_started;
  // The sum of the finished stretches; the running one is not in it.
  Clock::duration m_elapsed{};
  bool m_running = false;
};

// Empty types that give the static rows of File, Directory and Path a class to hang on; these
// bindings offer scripts no way to make one.
struct File {};
struct Directory {};
struct Path {};

}  // namespace

void RegisterFileRows(script::Registry& r) {
  using engine::PathAccess;
  using engine::PathTarget;
  r.Add(script::ClassBinding<File>("File")
            .Static("Exists",
                    [](std::string_view p) {
                      std::error_code ec;
                      // A refused path raises even from this query. After that, an error from the
                      // file system counts as false, since ec is not looked at.
                      return fs::is_regular_file(Confined(p, "File.Exists", PathAccess::Read, PathTarget::Any), ec);
                    })
            .Static("ReadAllText",
                    [](std::string_view p) {
                      fs::path full = Confined(p, "File.ReadAllText", PathAccess::Read, PathTarget::File);
                      std::error_code ec;
                      auto size = fs::file_size(full, ec);
                      // The size is tested before the read. If it cannot be found out, the code
                      // goes on and lets ReadFileText report what is wrong, which gives the script
                      // the real cause.
                      if (!ec && size > kMaxScriptFileBytes)
                        throw std::runtime_error(fmt::format("{} is larger than 64 MiB", p));
                      std::string error;
                      auto text = engine::ReadFileText(full, &error);
                      if (!text) throw std::runtime_error(fmt::format("{}", error));
                      return *text;
                    })
            .Static("WriteAllText",
                    [](std::string_view p, std::string_view text) {
                      // Tested first, so an oversized text touches nothing on disk. Exactly 64 MiB
                      // is accepted.
                      if (text.size() > kMaxScriptFileBytes) throw std::runtime_error("more than 64 MiB");
                      fs::path full = Confined(p, "File.WriteAllText", PathAccess::Write, PathTarget::File);
                      std::string error;
                      if (!engine::WriteFileAtomic(full, text, &error))
                        throw std::runtime_error(fmt::format("{}", error));
                    })
            .Static("AppendAllText",
                    [](std::string_view p, std::string_view text) {
                      // Appending reads the old content, adds to it in memory and writes the whole
                      // file again. The cost grows with the file and not with the added text, so
                      // many small appends to a large file are slow.
                      fs::path full = Confined(p, "File.AppendAllText", PathAccess::Write, PathTarget::File);
                      std::string error, old;
                      std::error_code ec;
                      if (fs::exists(full, ec)) {
                        if (fs::file_size(full, ec) + text.size() > kMaxScriptFileBytes)
                          throw std::runtime_error("the file would pass 64 MiB");
                        auto t = engine::ReadFileText(full, &error);
                        if (!t) throw std::runtime_error(fmt::format("{}", error));
                        old = std::move(*t);
                      }
                      // For a file that does not exist yet, old is still empty, so the append
                      // creates it with just the new text.
                      old.append(text);
                      if (!engine::WriteFileAtomic(full, old, &error))
                        throw std::runtime_error(fmt::format("{}", error));
                    })
            .Static("Delete", [](std::string_view p) {
              // The entry itself: deleting a link removes the link, never what it points to.
              fs::path full = Confined(p, "File.Delete", PathAccess::Write, PathTarget::File, false);
              std::error_code ec;
              // False covers both nothing to delete and a failed delete; the script is not told
              // which.
              return fs::remove(full, ec) && !ec;
            }));
  r.Add(script::ClassBinding<Directory>("Directory")
            .Static("Exists",
                    [](std::string_view p) {
                      std::error_code ec;
                      return fs::is_directory(Confined(p, "Directory.Exists", PathAccess::Read, PathTarget::Any), ec);
                    })
            .Static("CreateDirectory",
                    [](std::string_view p) {
                      fs::path full = Confined(p, "Directory.CreateDirectory", PathAccess::Write, PathTarget::Directory);
                      std::error_code ec;
                      // Creates missing parents as well, and a directory that is already there is
                      // no error.
                      fs::create_directories(full, ec);
                      if (ec) throw std::runtime_error(fmt::format("{}: {}", p, ec.message()));
                    })
            .Static("GetFiles",
                    [](std::string_view p) {
                      fs::path full = Confined(p, "Directory.GetFiles", PathAccess::Read, PathTarget::Directory);
                      std::vector<std::string> names;
                      std::error_code ec;
                      // One ec serves the whole loop. If the directory cannot be opened the loop
                      // does not start, and the test after it raises. Each increment sets ec
                      // again, so a failed type query on one entry only leaves that entry out.
                      for (fs::directory_iterator it(full, ec), end; !ec && it != end; it.increment(ec)) {
                        if (names.size() >= 100000) break;  // bounded, whatever the directory holds
                        // The type query follows links, so a link to a regular file is listed.
                        // Scripts get bare names, not paths.
                        if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
                      }
                      if (ec) throw std::runtime_error(fmt::format("{}: {}", p, ec.message()));
                      // The file system gives no promised order, so sorting makes the result
                      // repeatable. When the limit cuts the list, the names kept are the first
                      // ones met, not the first by name.
                      std::sort(names.begin(), names.end());
                      return names;
                    })
            .Static("GetDirectories",
                    [](std::string_view p) {
                      fs::path full = Confined(p, "Directory.GetDirectories", PathAccess::Read, PathTarget::Directory);
                      std::vector<std::string> names;
                      std::error_code ec;
                      for (fs::directory_iterator it(full, ec), end; !ec && it != end; it.increment(ec)) {
                        if (names.size() >= 100000) break;
                        // The directory test follows links, so links need a test of their own; a
                        // linked directory is left out of the list.
                        if (it->is_directory(ec) && !it->is_symlink(ec)) names.push_back(it->path().filename().string());
                      }
                      if (ec) throw std::runtime_error(fmt::format("{}: {}", p, ec.message()));
                      std::sort(names.begin(), names.end());
                      return names;
                    })
            .Static("Delete", [](std::string_view p, std::optional<bool> recursive) {
              fs::path full = Confined(p, "Directory.Delete", PathAccess::Write, PathTarget::Directory, false);
              // Refuses the root itself, which a path such as "." would name, and any directory
              // that contains it. The check comes before the removal, as nothing could be restored
              // afterwards.
              if (full == fs::path(PathHelper::GetWritablePath()).lexically_normal() ||
                  engine::IsWithinDirectory(fs::path(PathHelper::GetWritablePath()), full))
                throw std::runtime_error("the writable directory itself cannot be deleted");
              std::error_code ec;
              // Without the recursive flag a directory that still has entries is an error and
              // raises below. On failure remove_all returns the largest possible number, which
              // would read as success, so ec must be tested before done is used.
              bool done = recursive.value_or(false) ? fs::remove_all(full, ec) > 0 : fs::remove(full, ec);
              if (ec) throw std::runtime_error(fmt::format("{}: {}", p, ec.message()));
              return done;
            }));
  // All but GetFullPath are pure text operations that never look at the disk. Joining with an
  // absolute second path yields that second path alone. For "a/b.tar.gz" the extension is ".gz",
  // dot included, and the name without extension is "b.tar".
  r.Add(script::ClassBinding<Path>("Path")
            .Static("Combine", [](std::string_view a, std::string_view b) { return (fs::path(a) / fs::path(b)).string(); })
            .Static("GetFileName", [](std::string_view p) { return fs::path(p).filename().string(); })
            .Static("GetFileNameWithoutExtension", [](std::string_view p) { return fs::path(p).stem().string(); })
            .Static("GetExtension", [](std::string_view p) { return fs::path(p).extension().string(); })
            .Static("GetDirectoryName", [](std::string_view p) { return fs::path(p).parent_path().string(); })
            .Static("GetFullPath", [](std::string_view p) {
              return Confined(p, "Path.GetFullPath", PathAccess::Read, PathTarget::Any).string();
            }));
  // A constructed watch stands still at zero, while StartNew hands out one that is already
  // running. Elapsed is in seconds; ElapsedMilliseconds cuts off the fraction, so 1.2349 s reads
  // as 1234.
  r.Add(script::ClassBinding<Stopwatch>("Stopwatch")
            .Constructor<>()
            .Static("StartNew",
                    [] {
                      auto s = std::make_shared<Stopwatch>();
                      s->Start();
                      return s;
                    })
            .Method("Start", &Stopwatch::Start)
            .Method("Stop", &Stopwatch::Stop)
            .Method("Reset", &Stopwatch::Reset)
            .Method("Restart", &Stopwatch::Restart)
            .Property("IsRunning", &Stopwatch::running)
            .Property("Elapsed", &Stopwatch::ElapsedSeconds)
            .Property("ElapsedMilliseconds", [](Stopwatch& s) { return static_cast<int64_t>(s.ElapsedSeconds() * 1000); }));
}

}  // namespace lua::engine_exports
