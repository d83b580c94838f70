// libmpv bound on first use instead of at program start: the library pulls
// in some two hundred others (codecs, filters, outputs), whose loading and
// relocation would otherwise take most of every start-up, also for runs
// that never play a clip. These definitions stand in for the client API's
// functions the media backend calls; each looks its real one up in
// libmpv.so.2 the first time. Without the library mpv_create gives nullptr,
// which the backend reports as a player that cannot be made.
#include <mpv/client.h>

#include <dlfcn.h>

namespace {

void *Mpv() {
  static void *handle = dlopen("libmpv.so.2", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <class F>
F Resolve(const char *name) {
  void *lib = Mpv();
  return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

#define KESTREL_MPV(name) \
  static const auto real = Resolve<decltype(&::name)>(#name)

}  // namespace

extern "C" {

mpv_handle *mpv_create(void) {
  KESTREL_MPV(mpv_create);
  return real ? real() : nullptr;
}

int mpv_initialize(mpv_handle *ctx) {
  KESTREL_MPV(mpv_initialize);
  return real ? real(ctx) : MPV_ERROR_UNINITIALIZED;
}

void mpv_terminate_destroy(mpv_handle *ctx) {
  KESTREL_MPV(mpv_terminate_destroy);
  if (real) real(ctx);
}

const char *mpv_error_string(int error) {
  KESTREL_MPV(mpv_error_string);
  return real ? real(error) : "the media library (libmpv) is not installed";
}

void mpv_free(void *data) {
  KESTREL_MPV(mpv_free);
  if (real) real(data);
}

int mpv_set_option_string(mpv_handle *ctx, const char *name, const char *data) {
  KESTREL_MPV(mpv_set_option_string);
  return real ? real(ctx, name, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_command(mpv_handle *ctx, const char **args) {
  KESTREL_MPV(mpv_command);
  return real ? real(ctx, args) : MPV_ERROR_UNINITIALIZED;
}

int mpv_set_property(mpv_handle *ctx, const char *name, mpv_format format, void *data) {
  KESTREL_MPV(mpv_set_property);
  return real ? real(ctx, name, format, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_set_property_string(mpv_handle *ctx, const char *name, const char *data) {
  KESTREL_MPV(mpv_set_property_string);
  return real ? real(ctx, name, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_get_property(mpv_handle *ctx, const char *name, mpv_format format, void *data) {
  KESTREL_MPV(mpv_get_property);
  return real ? real(ctx, name, format, data) : MPV_ERROR_UNINITIALIZED;
}

char *mpv_get_property_string(mpv_handle *ctx, const char *name) {
  KESTREL_MPV(mpv_get_property_string);
  return real ? real(ctx, name) : nullptr;
}

int mpv_observe_property(mpv_handle *mpv, uint64_t reply_userdata, const char *name, mpv_format format) {
  KESTREL_MPV(mpv_observe_property);
  return real ? real(mpv, reply_userdata, name, format) : MPV_ERROR_UNINITIALIZED;
}

int mpv_request_log_messages(mpv_handle *ctx, const char *min_level) {
  KESTREL_MPV(mpv_request_log_messages);
  return real ? real(ctx, min_level) : MPV_ERROR_UNINITIALIZED;
}

mpv_event *mpv_wait_event(mpv_handle *ctx, double timeout) {
  KESTREL_MPV(mpv_wait_event);
  static mpv_event none{};
  return real ? real(ctx, timeout) : &none;
}

void mpv_set_wakeup_callback(mpv_handle *ctx, void (*cb)(void *d), void *d) {
  KESTREL_MPV(mpv_set_wakeup_callback);
  if (real) real(ctx, cb, d);
}

}  // extern "C"
