// The binary under valgrind's memcheck: on a run that passes, one that
// fails, and each way a run can end in an error, no memory error and no
// leak. Also the default build's kernels under valgrind, which runs them in
// their AVX2 (or baseline) form, since it has no AVX-512.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support.h"

namespace {

const std::string kValgrind = SPECTCMP_VALGRIND;

std::string read_text(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs `args` under memcheck; returns the program's status and puts
// valgrind's report into `report`.
int memcheck(const TempDir& dir, const std::vector<std::string>& args, std::string& report)
{
    const std::string log = dir.path("memcheck.log");
    std::vector<std::string> wrapped = {"--quiet", "--error-exitcode=99", "--leak-check=full",
                                        "--errors-for-leak-kinds=definite,indirect",
                                        "--log-file=" + log};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    const RunResult r = run(kValgrind, wrapped, 600);
    report = read_text(log);
    return r.status;
}

TEST(Memcheck, NoErrorAndNoLeakWhicheverWayARunEnds)
{
    TempDir dir;
    const OutcomeFiles f = write_outcome_files(dir);
    const struct {
        const char* name;
        std::string binary, a, b;
        int status;
    } cases[] = {
        {"pass", SPECTCMP_BINARY, f.good, f.good, 0},
        {"fail", SPECTCMP_BINARY, f.good, f.quiet, 1},
        {"open error", SPECTCMP_BINARY, f.good, dir.path("missing.wav"), 1},
        {"read error", SPECTCMP_BINARY, f.broken, f.good, 1},
        {"file B runs out", SPECTCMP_BINARY, f.good, f.cut, 1},
        {"reference build, fail", SPECTCMP_REFERENCE_BINARY, f.good, f.quiet, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string report;
        EXPECT_EQ(memcheck(dir, {c.binary, "0", c.a, c.b}, report), c.status);
        EXPECT_EQ(report, "");
    }
}

TEST(Memcheck, KernelsAgreeWithTheirPlainFormsWithoutAvx512)
{
    TempDir dir;
    std::string report;
    EXPECT_EQ(memcheck(dir, {SPECTCMP_TESTS_BINARY, "--gtest_filter=Dft32.*:*Window*"}, report), 0);
    EXPECT_EQ(report, "");
}

}  // namespace
