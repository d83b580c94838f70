/*
 * Runs the start-up helpers in order, then returns the exit code RunLantern gives.
 */
#include "Lantern.h"
#include "MpvBackend.h"
#include "Prefix.h"

int main(int argc, char **argv) {
  kestrel::EnsureRuntimeFolder();
  kestrel::PreferX11ForVideo();
  return kestrel::player::RunLantern(argc, argv);
}
