// SPDX-License-Identifier: Apache-2.0
// A stand-in that a test hands to the engine instead of a fake library. It depends on the
// fake, so every entry point the engine asks it for resolves to the fake's own, and it
// reports its own unloading to a hook, so a test can see when, and in which order, the engine
// lets go of its libraries. UNLOAD_PROBE_NAME is the name it reports.
#ifndef UNLOAD_PROBE_NAME
#error "Define UNLOAD_PROBE_NAME for this probe"
#endif

extern "C" {
typedef void (*UnloadProbeHook)(void* Context, const char* Name);
}

namespace {

UnloadProbeHook GHook = nullptr;
void* GContext = nullptr;

__attribute__((destructor)) void ReportUnload() {
    if (GHook != nullptr) {
        GHook(GContext, UNLOAD_PROBE_NAME);
    }
}

}  // namespace

// Connects the hook that hears of the unloading; null disconnects it.
extern "C" __attribute__((visibility("default"))) void UnloadProbeConnect(UnloadProbeHook Hook,
                                                                          void* Context) {
    GHook = Hook;
    GContext = Context;
}
