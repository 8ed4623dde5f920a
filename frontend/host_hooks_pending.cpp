// Stand-in for what the front end reads from a module that is not built yet:
// the running program's name (DOS). Weak, so the real definition replaces it;
// it is then deleted here.
__attribute__((weak)) const char* dos_running_program_name = "QUARVO";
