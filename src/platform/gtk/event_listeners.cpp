/*
 * Keeps two tables in step, listeners by id and a count per name, so that asking whether a name is
 * listened to needs no scan.
 */
#include "platform/gtk/event_listeners.h"

namespace gtk_host {

int64_t EventListeners::add(std::string event) {
  int64_t id = next_id_++;
  ++counts_[event];
  events_.emplace(id, std::move(event));
  return id;
}

void EventListeners::remove(int64_t id) {
  auto found = events_.find(id);
  if (found == events_.end()) return;
  auto count = counts_.find(found->second);
  if (--count->second == 0) counts_.erase(count);
  events_.erase(found);
}

void EventListeners::clear() {
  events_.clear();
  counts_.clear();
}

}  // namespace gtk_host
