/* Preloaded by scripts/sanitize.sh into the Python processes of the address
 * sanitizer run, after the AddressSanitizer and UndefinedBehaviorSanitizer
 * runtimes. GCC 12's UndefinedBehaviorSanitizer runtime, loaded beside
 * AddressSanitizer's, ignores the log_path of UBSAN_OPTIONS and writes its
 * reports to standard error, where pytest's capture (or a test that captures
 * a child's output) hides them. This sets the runtime's report path to the
 * one named by TESRI_UBSAN_LOG_PATH when the process starts, so each report
 * lands in a file the run shows and counts. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>

__attribute__((constructor)) static void route_ubsan_reports(void) {
  const char *const path = getenv("TESRI_UBSAN_LOG_PATH");
  if (path == NULL || *path == '\0') return;
  /* Asked of the runtime itself: AddressSanitizer's runtime, first in the
   * lookup order, has a function of the same name for its own reports. */
  void *const runtime = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (runtime == NULL) return;
  void (*const set_report_path)(const char *) =
      (void (*)(const char *))dlsym(runtime, "__sanitizer_set_report_path");
  if (set_report_path != NULL) set_report_path(path);
  dlclose(runtime);
}
