/*
 * Prints the program's version and that of the libsndfile in use, skipping the library's name
 * prefix if present; other text is printed whole.
 */
#include "tool/version.h"

#include <cstring>

#include <sndfile.h>

void print_version(std::FILE* out, const char* program)
{
    // libsndfile's own text is "libsndfile-1.2.0".
    const char* library = sf_version_string();
    const char* own_name = "libsndfile-";
    if (std::strncmp(library, own_name, std::strlen(own_name)) == 0) {
        library += std::strlen(own_name);
    }
    std::fprintf(out, "%s %s\nlibsndfile %s\n", program, SPECTCMP_VERSION, library);
}
