/* A shared library of the demo disc: only its version resource matters. */
__declspec(dllexport) int DemoEntry(void) { return 1; }
