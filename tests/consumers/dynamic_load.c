/*
 * Loads the shared library at run time (dlopen) and calls its operations by name.
 *
 *     dynamic_load LIBRARY TEXT
 *
 * Exits 0 when every name was found and every record went through the file step.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "exercise.h"

int main(int argc, char** argv) {
    struct TarvoOperations ops;
    void* found[6];
    void* library;
    size_t i;
    int status;
    if (argc != 3) {
        fprintf(stderr, "usage: dynamic_load LIBRARY TEXT\n");
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen %s: %s\n", argv[1], dlerror());
        return 1;
    }
    for (i = 0; i < 6; ++i) {
        found[i] = dlsym(library, kOperationNames[i]);
        if (found[i] == NULL) {
            fprintf(stderr, "dlsym %s: not found\n", kOperationNames[i]);
            return 1;
        }
    }
    /* The object pointers of dlsym become function pointers bit for bit. */
    memcpy(&ops.log, &found[0], sizeof ops.log);
    memcpy(&ops.logV, &found[1], sizeof ops.logV);
    memcpy(&ops.logTexts, &found[2], sizeof ops.logTexts);
    memcpy(&ops.open, &found[3], sizeof ops.open);
    memcpy(&ops.close, &found[4], sizeof ops.close);
    memcpy(&ops.win32, &found[5], sizeof ops.win32);
    status = Exercise(&ops, argv[2]);
    if (dlclose(library) != 0) {
        fprintf(stderr, "dlclose: %s\n", dlerror());
        return 1;
    }
    return status;
}
