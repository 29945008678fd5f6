// The HTTP client library's functions, loaded on first use: the update
// command downloads with it and the XML library reaches it for documents by
// address; no other process needs it.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "base/lazy/LazyLibrary.h"

namespace {

LazyLibrary gCurl("libcurl.so.4");

// The XML library sets the client up when it starts, which is no reason to
// load it: the set-up is kept and done before the first transfer handle.
bool gInitPending = false;
long gInitFlags = CURL_GLOBAL_DEFAULT;

void FinishPendingInit() {
  if (!gInitPending) return;
  gInitPending = false;
  static const auto init = gCurl.Get<CURLcode (*)(long)>("curl_global_init");
  init(gInitFlags);
}

}  // namespace

extern "C" CURLcode curl_global_init(long flags) {
  if (gCurl.Loaded()) return gCurl.Get<CURLcode (*)(long)>("curl_global_init")(flags);
  gInitPending = true;
  gInitFlags = flags;
  return CURLE_OK;
}

extern "C" void curl_global_cleanup(void) {
  gInitPending = false;
  if (gCurl.Loaded()) gCurl.Get<void (*)(void)>("curl_global_cleanup")();
}

extern "C" CURL* curl_easy_init(void) {
  FinishPendingInit();
  static const auto real = gCurl.Get<CURL* (*)(void)>("curl_easy_init");
  return real();
}

extern "C" CURLM* curl_multi_init(void) {
  FinishPendingInit();
  static const auto real = gCurl.Get<CURLM* (*)(void)>("curl_multi_init");
  return real();
}

// Every option takes one value whose kind the option's number range tells.
extern "C" CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  static const auto asLong = gCurl.Get<CURLcode (*)(CURL*, CURLoption, long)>("curl_easy_setopt");
  static const auto asPointer = gCurl.Get<CURLcode (*)(CURL*, CURLoption, void*)>("curl_easy_setopt");
  static const auto asOffset = gCurl.Get<CURLcode (*)(CURL*, CURLoption, curl_off_t)>("curl_easy_setopt");
  va_list values;
  va_start(values, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = asLong(handle, option, va_arg(values, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = asOffset(handle, option, va_arg(values, curl_off_t));
  } else {
    result = asPointer(handle, option, va_arg(values, void*));
  }
  va_end(values);
  return result;
}

// Every query writes through one pointer.
extern "C" CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  static const auto real = gCurl.Get<CURLcode (*)(CURL*, CURLINFO, void*)>("curl_easy_getinfo");
  va_list values;
  va_start(values, info);
  CURLcode result = real(handle, info, va_arg(values, void*));
  va_end(values);
  return result;
}

VANTREL_LAZY_FUNCTION(gCurl, CURLcode, curl_easy_perform, (CURL * handle), (handle))
VANTREL_LAZY_FUNCTION(gCurl, void, curl_easy_cleanup, (CURL * handle), (handle))
VANTREL_LAZY_FUNCTION(gCurl, const char*, curl_easy_strerror, (CURLcode code), (code))
VANTREL_LAZY_FUNCTION(gCurl, struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* text),
                      (list, text))
VANTREL_LAZY_FUNCTION(gCurl, void, curl_slist_free_all, (struct curl_slist * list), (list))
VANTREL_LAZY_FUNCTION(gCurl, CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* handle), (multi, handle))
VANTREL_LAZY_FUNCTION(gCurl, CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* handle), (multi, handle))
VANTREL_LAZY_FUNCTION(gCurl, CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
VANTREL_LAZY_FUNCTION(gCurl, CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running))
VANTREL_LAZY_FUNCTION(gCurl, CURLMcode, curl_multi_timeout, (CURLM * multi, long* milliseconds), (multi, milliseconds))
VANTREL_LAZY_FUNCTION(gCurl, CURLMsg*, curl_multi_info_read, (CURLM * multi, int* left), (multi, left))
VANTREL_LAZY_FUNCTION(gCurl, CURLMcode, curl_multi_fdset,
                      (CURLM * multi, fd_set* read, fd_set* write, fd_set* error, int* highest),
                      (multi, read, write, error, highest))
