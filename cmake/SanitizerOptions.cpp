// The sanitizer runtimes' settings for the programs of the sanitizer build (cmake/Sanitize.cmake).
// The runtimes read these before the environment's ASAN_OPTIONS and UBSAN_OPTIONS, which can still
// change them for one run.
//
// A finding aborts the program (abort_on_error), so that a program started by a test ends on a
// signal, which no test takes for one of the tools' exit codes; the first finding ends the program
// (halt_on_error); no core file is written for it. The leak checker stays on: the simulated board
// that the stand-in libraries keep for the whole process is held by a static pointer, which the
// checker counts as reachable, so only memory nothing points to any more is reported.

extern "C" const char *__asan_default_options()
{
    return "halt_on_error=1:abort_on_error=1:disable_coredump=1";
}

extern "C" const char *__ubsan_default_options()
{
    return "halt_on_error=1:abort_on_error=1:disable_coredump=1:print_stacktrace=1";
}
