// The link-time plug-in the default link names: it registers nothing, so
// the linker goes on as without it. Objects with intermediate code are not
// made by these drivers' compilers.
extern "C" __attribute__((visibility("default"))) int onload(void*) { return 0; }
