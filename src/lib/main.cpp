/*
 * Entry point: hands the arguments to nirab::run and returns its status.
 */
#include "lib/host.h"

int main(int argc, char** argv) { return nirab::run(argc, argv); }
