#include "app/startup.h"

int main(int argc, char** argv) { return loamster_main(argc, argv); }
