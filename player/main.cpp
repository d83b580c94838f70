#include "Lantern.h"

int main(int argc, char **argv) { return kestrel::player::RunLantern(argc, argv); }
