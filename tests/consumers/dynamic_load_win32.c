/*
 * Loads the DLL at run time (LoadLibraryA) and calls its operations by name (GetProcAddress).
 *
 *     dynamic_load_win32 DLL TEXT
 *
 * Exits 0 when every name was found and every record went through the file step.
 */
#include <stdio.h>
#include <windows.h>

#include "exercise.h"

/* A procedure address becomes a typed function pointer through the generic function type. */
typedef void (*AnyFn)(void);

int main(int argc, char** argv) {
    struct TarvoOperations ops;
    AnyFn found[6];
    HMODULE library;
    size_t i;
    int status;
    if (argc != 3) {
        fprintf(stderr, "usage: dynamic_load_win32 DLL TEXT\n");
        return 2;
    }
    library = LoadLibraryA(argv[1]);
    if (library == NULL) {
        fprintf(stderr, "LoadLibraryA %s: error %lu\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    for (i = 0; i < 6; ++i) {
        found[i] = (AnyFn)GetProcAddress(library, kOperationNames[i]);
        if (found[i] == NULL) {
            fprintf(stderr, "GetProcAddress %s: not found\n", kOperationNames[i]);
            return 1;
        }
    }
    ops.log = (LogFn)found[0];
    ops.logV = (LogVFn)found[1];
    ops.logTexts = (LogTextsFn)found[2];
    ops.open = (OpenFn)found[3];
    ops.close = (CloseFn)found[4];
    ops.win32 = (Win32Fn)found[5];
    status = Exercise(&ops, argv[2]);
    if (!FreeLibrary(library)) {
        fprintf(stderr, "FreeLibrary: error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    return status;
}
