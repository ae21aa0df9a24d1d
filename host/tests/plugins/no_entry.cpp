// A shared library that is not a block: it has no mexFunction.
extern "C" __attribute__((visibility("default"))) int pmuTestNotABlock(void) { return 1; }
