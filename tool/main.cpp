// spectcmp: decides whether two sound files agree in their frequency content
// within a margin of error. See the usage text and the manual page.

#include "tool/command_line.h"

int main(int argc, char** argv) { spectcmp_main(argc, argv, kPipelineFast); }
