/*
 * Hands the process arguments to vantrel_main and returns its result as the exit code.
 */
#include "vantrel/actor.h"

int main(int argc, char **argv) { return vantrel_main(argc, argv); }
