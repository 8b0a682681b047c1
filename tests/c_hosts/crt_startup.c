/* Stands in for the C runtime's start-up code of Visual Studio, which this
 * build has not got: msvcrt.dll's own argument parsing, then main. A host
 * built with Visual Studio uses the real one and does not need this file. */
extern int main(int argc, char** argv);

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int expand,
                                                int* startup_info);

/* The compiler refers to this in every program that uses floating point. */
int _fltused = 0;

void mainCRTStartup(void) {
    int argc = 0;
    char** argv = 0;
    char** env = 0;
    int startup_info = 0;
    __getmainargs(&argc, &argv, &env, 0, &startup_info);
    ExitProcess((unsigned int)main(argc, argv));
}
