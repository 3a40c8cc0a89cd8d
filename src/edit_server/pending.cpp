/*
 * A process-wide map, guarded by its own mutex, holds each note's ReplySlot until acknowledge
 * takes it out. The waiting note keeps its own shared_ptr and waits on the slot's mutex and
 * condition variable. The slot is moved out of the map before it is fulfilled, so the map lock is
 * never held while a slot is signalled.
 */
#include "edit_server/pending.h"

#include <map>

namespace nirab::edit_server {

namespace {

struct PendingMap {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<ReplySlot>> slots;
};

PendingMap& pending_map() {
  static PendingMap map;
  return map;
}

}  // namespace

void ReplySlot::fulfil(std::string verdict) {
  {
    std::lock_guard lock(mutex_);
    // A closed slot (its wait over) or one that already holds a verdict ignores the call, so the
    // first verdict wins.
    if (closed_ || verdict_) return;
    verdict_ = std::move(verdict);
  }
  arrived_.notify_all();
}

std::optional<std::string> ReplySlot::wait_for(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, wait, [this] { return verdict_.has_value(); });
  // The slot is closed even when the verdict arrived, so any later fulfil is dropped.
  closed_ = true;
  return verdict_;
}

std::shared_ptr<ReplySlot> add_pending(const std::string& note_id) {
  auto slot = std::make_shared<ReplySlot>();
  PendingMap& map = pending_map();
  std::lock_guard lock(map.mutex);
  map.slots[note_id] = slot;
  return slot;
}

void remove_pending(const std::string& note_id) {
  PendingMap& map = pending_map();
  std::lock_guard lock(map.mutex);
  map.slots.erase(note_id);
}

void acknowledge(const std::string& note_id, const std::string& verdict) {
  std::shared_ptr<ReplySlot> slot;
  {
    PendingMap& map = pending_map();
    std::lock_guard lock(map.mutex);
    auto it = map.slots.find(note_id);
    if (it == map.slots.end()) return;
    slot = std::move(it->second);
    map.slots.erase(it);
  }
  slot->fulfil(verdict);
}

}  // namespace nirab::edit_server
