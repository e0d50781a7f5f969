// HeaderList: a curl header list owned for its scope, and append_header, the one way a line is added
// to it. A list is used by one thread at a time; appending needs no curl_global_init.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace mivo_curl {

struct FreeHeaderList {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, FreeHeaderList>;

// Appends a copy of `line`. False when curl could not (its memory ran out): the list is then as it
// was, every line before still in it and still owned.
[[nodiscard]] bool append_header(HeaderList& list, const char* line);

}  // namespace mivo_curl
