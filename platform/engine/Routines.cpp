/*
 * Steps main-thread coroutines from a vector of entries sorted by id. An awaiter stores what the
 * routine waits for in its promise, Tick tests that through Ready, and Resume runs the body to its
 * next suspension or hands it to Finish when it has ended. A child's end goes back to the waiting
 * parent, with its error; an error with no live parent to take it is logged. Entries that end are
 * only marked done, and Compact erases them later, so positions hold while a pass walks the
 * vector. The ids on t_running protect frames that are still executing from being destroyed.
 */
#include "platform/engine/Routines.h"

#include <algorithm>

#include "platform/engine/Component.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"

namespace engine {
namespace {
// Routines being resumed right now, innermost last. A routine cannot be destroyed or resumed
// while it is on this stack.
thread_local std::vector<uint64_t> t_running;

bool IsRunningNow(uint64_t id) { return std::find(t_running.begin(), t_running.end(), id) != t_running.end(); }

// The error must not be null; Finish checks that before calling. Rethrowing is the way to look
// inside an exception_ptr, and the text is copied out before the exception goes away.
std::string ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}
}  // namespace

detail::WaitAwaiter WaitSeconds(double seconds) {
  return {Routine::Wait::Time, TimeState::FromSeconds(seconds), nullptr, nullptr};
}
detail::WaitAwaiter WaitSecondsRealtime(double seconds) {
  return {Routine::Wait::UnscaledTime, TimeState::FromSeconds(seconds), nullptr, nullptr};
}

// Turns the relative amount into an absolute deadline on the clock that Ready will compare with.
// WaitFrames(3) awaited in frame 10 stores 13, so the first pass with frameCount 13 or more
// resumes it.
bool detail::WaitAwaiter::await_suspend(Routine::Handle h) {
  auto& p = h.promise();
  p.wait = wait;
  const TimeState& clock = p.scheduler->m_engine.clock();
  switch (wait) {
    case Routine::Wait::Frame: p.until = clock.frameCount + amount; break;
    case Routine::Wait::Time: p.until = TimeState::AddSaturated(clock.timeNs, amount); break;
    case Routine::Wait::UnscaledTime: p.until = TimeState::AddSaturated(clock.unscaledTimeNs, amount); break;
    default: break;
  }
  p.operation = std::move(operation);
  p.predicate = std::move(predicate);
  return true;
}

bool Routine::ChildAwaiter::await_suspend(Handle parent) {
  Routines* scheduler = parent.promise().scheduler;
  parent.promise().wait = Wait::Child;
  parent.promise().error = nullptr;
  // Release gives the frame to the scheduler, so this awaiter's own Routine is empty and won't
  // destroy it. The child runs right here while the parent is still on t_running, which keeps
  // Finish from resuming the parent in the middle of its own suspension.
  id = scheduler->StartChild(child.Release(), parent.promise().id);
  parentHandle = parent;
  if (scheduler->IsRunning(id)) return true;
  parent.promise().wait = Wait::None;
  return false;  // ended without suspending: go on at once
}

void Routine::ChildAwaiter::await_resume() {
  // The handle is empty when await_ready skipped the suspension for an empty child, so there is no
  // result to collect.
  if (!parentHandle) return;
  if (auto error = std::exchange(parentHandle.promise().childError, nullptr)) std::rethrow_exception(error);
}

Routines::Routines(Engine& engine) : m_engine(engine) {}

Routines::~Routines() {
  // Frames are destroyed directly and not through Stop, which would resume parents waiting for a
  // stopped child.
  for (auto& [id, e] : m_entries)
    if (!e.done && e.handle) e.handle.destroy();
}

Routines::Entry* Routines::Find(uint64_t id) {
  // Binary search works because ids only grow and entries are appended. Ids begin at 1, which
  // leaves 0 free to mean no parent.
  auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                             [](const auto& entry, uint64_t key) { return entry.first < key; });
  return it != m_entries.end() && it->first == id ? &it->second : nullptr;
}

// Returns 0 only for an empty Routine. A routine that ends inside Resume still gives its id, so
// ask IsRunning whether it is alive.
uint64_t Routines::Start(Routine routine, Object* owner) {
  Routine::Handle h = routine.Release();
  if (!h) return 0;
  uint64_t id = m_nextId++;
  h.promise().scheduler = this;
  h.promise().id = id;
  Entry e;
  e.handle = h;
  e.owner = Ref<Object>(owner);
  e.hasOwner = owner != nullptr;
  m_entries.emplace_back(id, std::move(e));
  Resume(id);
  return id;
}

uint64_t Routines::StartChild(Routine::Handle child, uint64_t parent) {
  uint64_t id = m_nextId++;
  child.promise().scheduler = this;
  child.promise().id = id;
  Entry e;
  e.handle = child;
  e.parent = parent;
  // The child takes its parent's owner, so OwnerGone judges both alike. The pointer is used up
  // before emplace_back, which may move the entries.
  if (Entry* p = Find(parent)) {
    e.owner = p->owner;
    e.hasOwner = p->hasOwner;
  }
  m_entries.emplace_back(id, std::move(e));
  Resume(id);
  return id;
}

bool Routines::IsRunning(uint64_t id) const {
  auto* self = const_cast<Routines*>(this);
  Entry* e = self->Find(id);
  return e && !e->done;
}

size_t Routines::count() const {
  return static_cast<size_t>(std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return !e.second.done; }));
}

void Routines::Resume(uint64_t id) {
  Entry* e = Find(id);
  if (!e || e->done) return;
  Routine::Handle h = e->handle;
  h.promise().wait = Routine::Wait::None;
  h.promise().operation.reset();
  h.promise().predicate = nullptr;
  // While the id is on this stack, Stop only marks the entry and leaves the frame alone, and
  // Compact erases nothing, so the lookup after the resume still finds the entry.
  t_running.push_back(id);
  h.resume();
  t_running.pop_back();
  e = Find(id);  // the vector may have grown meanwhile
  if (e->done) {
    // Stopped from inside: now that it is suspended again it can go.
    h.destroy();
    e->handle = {};
    return;
  }
  if (h.done()) Finish(id);
}

void Routines::Finish(uint64_t id) {
  Entry* e = Find(id);
  Routine::Handle h = e->handle;
  // Error, parent id and owner text are copied out before the frame is destroyed, since the
  // promise dies with it and destructors of its locals may add entries.
  std::exception_ptr error = h.promise().error;
  uint64_t parent = e->parent;
  e->done = true;
  e->handle = {};
  m_dirty = true;
  std::string owner = e->hasOwner && e->owner ? e->owner->Describe() : std::string();
  h.destroy();
  if (parent) {
    Entry* p = Find(parent);
    if (p && !p->done) {
      auto& pp = p->handle.promise();
      pp.childError = error;
      // A parent suspended on this child goes on within the same call, without waiting for a later
      // pass. If the child ended during its own start, the parent is still running and picks up
      // childError in await_resume.
      if (pp.wait == Routine::Wait::Child && !IsRunningNow(parent)) Resume(parent);
      return;
    }
  }
  if (error) {
    if (owner.empty())
      Log::Errorf("Routine failed: {}", ErrorText(error));
    else
      Log::Errorf("Routine of {} failed: {}", owner, ErrorText(error));
  }
}

void Routines::Stop(uint64_t id) {
  Entry* e = Find(id);
  if (!e || e->done) return;
  // Marked first: the child stopped below must not resume this routine as a parent that waits
  // for it, since this one is ending too.
  e->done = true;
  m_dirty = true;
  const uint64_t parent = e->parent;
  // Its child goes with it (innermost first, so every frame goes before the one awaiting it).
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].second.parent == id && !m_entries[i].second.done) Stop(m_entries[i].first);
  // Looked up again because stopping the children runs destructors that may grow the vector. A
  // frame that is executing stays, and Resume destroys it once it suspends.
  e = Find(id);
  if (!IsRunningNow(id) && e->handle) {
    e->handle.destroy();
    e->handle = {};
  }
  // A parent waiting for a stopped child goes on.
  if (parent) {
    Entry* p = Find(parent);
    // No childError is set here, so the parent's co_await returns as if the child had ended
    // normally.
    if (p && !p->done && p->handle.promise().wait == Routine::Wait::Child && !IsRunningNow(parent)) Resume(parent);
  }
}

void Routines::StopAll(const Object* owner) {
  // Only top-level routines are matched, as Stop takes their children along. The size is read
  // again on each turn, so entries added by destructors are looked at too.
  for (size_t i = 0; i < m_entries.size(); ++i) {
    auto& [id, e] = m_entries[i];
    if (!e.done && e.hasOwner && e.parent == 0 && e.owner.get() == owner) Stop(id);
  }
}

void Routines::StopAll() {
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (!m_entries[i].second.done && m_entries[i].second.parent == 0) Stop(m_entries[i].first);
}

bool Routines::OwnerGone(const Entry& e) const {
  // hasOwner tells a routine started without an owner, which runs on, from one whose owner
  // reference has become null. An inactive owner ends the routine for good; it is not paused.
  if (!e.hasOwner) return false;
  Object* o = e.owner.get();
  if (!o || o->IsPendingDestroy()) return true;
  if (auto* so = dynamic_cast<SceneObject*>(o)) return !so->activeInHierarchy();
  if (auto* c = dynamic_cast<Component*>(o)) return !c->sceneObject() || !c->sceneObject()->activeInHierarchy();
  return false;
}

bool Routines::Ready(const Routine::promise_type& p) const {
  const TimeState& clock = m_engine.clock();
  switch (p.wait) {
    case Routine::Wait::None: return true;
    case Routine::Wait::Frame: return clock.frameCount >= p.until;
    case Routine::Wait::Time: return clock.timeNs >= p.until;
    case Routine::Wait::UnscaledTime: return clock.unscaledTimeNs >= p.until;
    case Routine::Wait::Operation: return !p.operation || p.operation->isDone();
    case Routine::Wait::Predicate: return !p.predicate || p.predicate();
    case Routine::Wait::Child: return false;  // the child resumes it
  }
  return false;
}

void Routines::Tick() {
  const size_t n = m_entries.size();  // routines started during the pass wait for the next one
  for (size_t i = 0; i < n; ++i) {
    uint64_t id = m_entries[i].first;
    const Entry& e = m_entries[i].second;
    if (e.done) continue;
    if (OwnerGone(e)) {
      Stop(id);
      continue;
    }
    bool ready;
    try {
      // A WaitUntil predicate is user code and may throw. The routine is then stopped, so the same
      // failure isn't logged in every frame.
      ready = Ready(e.handle.promise());
    } catch (const std::exception& ex) {
      Log::Errorf("Routine wait condition failed: {}", ex.what());
      Stop(id);
      continue;
    }
    if (ready) Resume(id);
  }
  Compact();
}

void Routines::Compact() {
  // An outer Resume or pass may still count on entry positions, so erasing waits until no routine
  // is running; m_dirty stays set for a later pass.
  if (!m_dirty || !t_running.empty()) return;
  m_dirty = false;
  std::erase_if(m_entries, [](const auto& entry) { return entry.second.done; });
}

}  // namespace engine
