#pragma once

// Pending acknowledgements: a note waits for the workspace's verdict on a one-shot slot, keyed by
// the note id, that `web_edit_ack` fills. The map's lock is held for one insert, lookup or removal
// only, never while a note waits.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nirab::edit_server {

// Carries at most one verdict from the main thread to the waiting note. A verdict given after the
// wait has ended is dropped.
class ReplySlot {
 public:
  void fulfil(std::string verdict);
  // The verdict once it arrives, or nothing when `wait` runs out first.
  std::optional<std::string> wait_for(std::chrono::milliseconds wait);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<std::string> verdict_;
  bool closed_ = false;
};

// Puts a new slot for `note_id` into the map (an entry under the same id is replaced).
std::shared_ptr<ReplySlot> add_pending(const std::string& note_id);
void remove_pending(const std::string& note_id);

// Takes the entry of `note_id` out of the map and hands it `verdict`. An id that is not pending
// (answered, timed out, never issued) changes nothing.
void acknowledge(const std::string& note_id, const std::string& verdict);

}  // namespace nirab::edit_server
