#pragma once
// Opens the toolkit on the display; without one the test cannot run (cannot_run.h).
#include <gtk/gtk.h>

#include "cannot_run.h"

// In a fixture's SetUp or a test body: returns from it when the toolkit cannot open.
#define TAVRO_OPEN_TOOLKIT_OR_SKIP(why)                       \
  do {                                                        \
    if (!gtk_init_check(nullptr, nullptr)) TAVRO_CANNOT_RUN(why); \
  } while (false)
