// Leak-check defaults for the sanitizer builds of the tests and fuzz targets.
// The public result records are packed, so the pointers they own sit at
// unaligned offsets; the leak checker has to look there too, or a result the
// reader still holds reads as a leak.
extern "C" const char* __lsan_default_options() { return "use_unaligned=1"; }
