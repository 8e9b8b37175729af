/* A GNU make function that ends make with a given exit status:
 * $(exit-status N). make itself only ends with 0, 1 or 2 and prints an error
 * line for a failed recipe; `make run` ends with koltra's own status instead.
 * Loaded by the Makefile; built on first use. */
#include <gnumake.h>
#include <stdio.h>
#include <stdlib.h>

int plugin_is_GPL_compatible;

static char *exit_status(const char *name, unsigned int argc, char **argv)
{
    (void)name;
    (void)argc;
    fflush(NULL);
    exit(atoi(argv[0]));
}

int make_exit_gmk_setup(const gmk_floc *floc)
{
    (void)floc;
    gmk_add_function("exit-status", exit_status, 1, 1, GMK_FUNC_DEFAULT);
    return 1;
}
