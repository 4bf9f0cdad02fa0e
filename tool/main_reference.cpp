// spectcmp-reference: spectcmp with the comparison in its plain form, every
// block through the direct transform and every mean rebuilt; the default
// program is checked against it.

#include "tool/command_line.h"

int main(int argc, char** argv) { spectcmp_main(argc, argv, kPipelineReference); }
