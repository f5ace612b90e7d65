// A library for the crash tests to fault inside, under a long, odd file name.

extern "C" {

__attribute__((noinline)) void zr_crash_target_write_null(volatile int* where) {
  *where = 7;  // the tests pass null
}

}  // extern "C"
