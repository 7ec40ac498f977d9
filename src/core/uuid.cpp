/*
 * Makes random UUIDs with libuuid.
 */
#include "core/uuid.h"

#include <uuid/uuid.h>

std::string new_uuid_v4() {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters and the terminating zero.
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}
