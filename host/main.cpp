// nphost: shows documents with an NPAPI plug-in in a Motif window.
#include "host.h"

int main(int argc, char** argv) { return nphost::NphostMain(argc, argv); }
