// Opens a sound file and never closes it. The sanitizer build's tests run it
// to show that LeakSanitizer, with the project's suppressions, still
// reports a SNDFILE left open.
//   spectcmp_leak_probe FILE

#include <sndfile.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
    return file != nullptr ? 0 : 2;
}
