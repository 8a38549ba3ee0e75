// Routines: the scheduler of main-thread routines. The loop calls Tick() once a frame after
// the Update pass; a routine resumes there once its wait is over. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

namespace engine {

class Engine;

class Routines {
 public:
  explicit Routines(Engine& engine);
  ~Routines();  // destroys every routine that has not finished
  Routines(const Routines&) = delete;
  Routines& operator=(const Routines&) = delete;

  // Runs the routine up to its first suspension and returns its id (0 if it already ended).
  // With an owner (a SceneObject or Component), the routine stops once the owner is destroyed
  // or not active in the hierarchy when its turn comes.
  uint64_t Start(Routine routine, Object* owner = nullptr);
  // Stopping destroys the suspended routine (its locals' destructors run). Safe from inside.
  void Stop(uint64_t id);
  void StopAll(const Object* owner);
  void StopAll();
  bool IsRunning(uint64_t id) const;
  size_t count() const;

  // Resumes every routine whose wait is over, in start order.
  void Tick();

 private:
  friend class Routine;
  friend struct detail::WaitAwaiter;
  friend struct Routine::ChildAwaiter;
  struct Entry {
    Routine::Handle handle;
    Ref<Object> owner;
    bool hasOwner = false;
    bool done = false;
    uint64_t parent = 0;  // a routine waiting for this one
  };
  Entry* Find(uint64_t id);
  bool Ready(const Routine::promise_type& p) const;
  bool OwnerGone(const Entry& e) const;
  // Resumes one routine and settles the consequences (end, error, waiting parent).
  void Resume(uint64_t id);
  void Finish(uint64_t id);
  uint64_t StartChild(Routine::Handle child, uint64_t parent);
  void Compact();

  Engine& m_engine;
  // Indexed by position; ids are increasing, so start order is id order.
  std::vector<std::pair<uint64_t, Entry>> m_entries;
  uint64_t m_nextId = 1;
  bool m_dirty = false;
};

}  // namespace engine
