/*
 * Writes one prefixed line to standard error, passing the message through visible_text first.
 */
#include "batch/messages.h"

#include <cstdio>

#include "batch/text_escape.h"

void complain(const std::string& message)
{
    std::fprintf(stderr, "spectcmp-batch: %s\n", visible_text(message).c_str());
}
