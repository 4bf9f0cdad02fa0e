// Opens a sound file and never closes it. The sanitizer build's tests run it
// to show that LeakSanitizer, with the project's suppressions, still
// reports a SNDFILE left open.
//   spectcmp_leak_probe FILE

#include <sndfile.h>

namespace {

// The handles are opened and forgotten in a frame of their own, so that no
// pointer to them is left in main's frame or registers when the leak check
// runs at exit (it would count as a live reference).
__attribute__((noinline)) int open_and_forget(const char* path)
{
    int opened = 0;
    for (int i = 0; i < 4; ++i) {
        SF_INFO info{};
        SNDFILE* volatile file = sf_open(path, SFM_READ, &info);
        opened += file != nullptr ? 1 : 0;
        file = nullptr;
    }
    return opened;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    return open_and_forget(argv[1]) == 4 ? 0 : 2;
}
