// A library that anyone can name as an ODBC driver: loading it leaves a file behind, so that a
// test sees whether a connection string made the driver manager load it.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void leaveMarker()
{
    if (const char *path = std::getenv("VYN_ODBC_MARKER")) {
        if (FILE *f = std::fopen(path, "w")) {
            std::fputs("loaded\n", f);
            std::fclose(f);
        }
    }
}
