#include "mivo_curl/header_list.hpp"

namespace mivo_curl {

bool append_header(HeaderList& list, const char* line) {
  // curl appends in place and answers the head: the one held, or on an empty list the new line's;
  // nothing when it failed, leaving the list untouched.
  curl_slist* head = curl_slist_append(list.get(), line);
  if (head == nullptr) return false;
  if (!list) list.reset(head);
  return true;
}

}  // namespace mivo_curl
