/* The static library linked into a C program: compares two files and exits
 * with the status spectcmp gives, printing the verdict. */
#include <spectcmp.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    spectcmp_result result;
    if (argc != 3 || spectcmp_compare_files(12, argv[1], argv[2], &result) != SPECTCMP_OK) {
        return 2;
    }
    printf("%s\n", result.verdict);
    return result.status;
}
