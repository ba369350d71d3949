/*
 * Binds libcurl at run time and hands out a table of its functions. LoadCurl runs DoLoad under a
 * once-flag, so concurrent first callers wait for one load and then share its outcome, be it the
 * table or the error. A failed load is therefore not tried again in the same process.
 */
#include "kube/curl_api.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace addon::kube {

namespace {

base::Result<const CurlApi*> DoLoad() {
  static CurlApi api;
  void* lib = nullptr;
  std::string problems;
  for (const char* name : {"libcurl.so.4", "libcurl.so"}) {
    // RTLD_NOW makes unresolved symbols fail here, where the next name can still be tried, and not
    // in the middle of a transfer.
    lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (lib != nullptr) break;
    if (const char* e = dlerror()) problems += (problems.empty() ? "" : "; ") + std::string(e);
  }
  if (lib == nullptr) return base::Fail(base::Error("unable to load libcurl: " + problems));
  bool ok = true;
  // Takes the pointer's type from the member, so the cast is unchecked: the declaration in CurlApi
  // must match the named function. A missing symbol only clears ok, which is tested after the last
  // lookup.
  auto sym = [&](auto& fn, const char* name) {
    void* p = dlsym(lib, name);
    if (p == nullptr) ok = false;
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
  };
  sym(api.global_init, "curl_global_init");
  sym(api.easy_init, "curl_easy_init");
  sym(api.easy_duphandle, "curl_easy_duphandle");
  sym(api.easy_setopt, "curl_easy_setopt");
  sym(api.easy_perform, "curl_easy_perform");
  sym(api.easy_getinfo, "curl_easy_getinfo");
  sym(api.easy_cleanup, "curl_easy_cleanup");
  sym(api.easy_strerror, "curl_easy_strerror");
  sym(api.slist_append, "curl_slist_append");
  sym(api.slist_free_all, "curl_slist_free_all");
  sym(api.multi_init, "curl_multi_init");
  sym(api.multi_setopt, "curl_multi_setopt");
  sym(api.multi_add_handle, "curl_multi_add_handle");
  sym(api.multi_remove_handle, "curl_multi_remove_handle");
  sym(api.multi_perform, "curl_multi_perform");
  sym(api.multi_poll, "curl_multi_poll");
  sym(api.multi_info_read, "curl_multi_info_read");
  sym(api.multi_cleanup, "curl_multi_cleanup");
  sym(api.multi_strerror, "curl_multi_strerror");
  if (!ok) return base::Fail(base::Error("unable to load libcurl: missing functions"));
  // Must succeed before the table is handed out, since the other libcurl calls rely on the global
  // set-up.
  if (CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
    return base::Fail(base::Error(std::string("unable to initialise libcurl: ") + api.easy_strerror(rc)));
  return &api;
}

}  // namespace

base::Result<const CurlApi*> LoadCurl() {
  static std::once_flag once;
  static base::Result<const CurlApi*> result = base::Fail(base::Error("libcurl not loaded"));
  std::call_once(once, [] { result = DoLoad(); });
  return result;
}

}  // namespace addon::kube
