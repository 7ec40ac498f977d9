#pragma once
// The event names the current document of an app window listens to, under the ids that
// `plugin:event|listen` gave out. Events go only to windows whose document listens for them. Main thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace gtk_host {

class EventListeners {
 public:
  // A new listener of `event`; gives its id (ids go on rising across documents).
  [[nodiscard]] int64_t add(std::string event);
  // Ends the listener `id`, whatever name it is asked under; an unknown id is nothing to end.
  void remove(int64_t id);
  [[nodiscard]] bool listens(std::string_view event) const { return counts_.contains(event); }
  // A newly committed document listens to nothing yet.
  void clear();

 private:
  std::map<int64_t, std::string> events_;                  // by id
  std::map<std::string, size_t, std::less<>> counts_;      // listeners per name, none kept at zero
  int64_t next_id_ = 1;
};

}  // namespace gtk_host
