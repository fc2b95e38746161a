// Which system this build is for, for the code outside platform/ that can only be compiled for
// one (the tests' checks of users, modes and descriptor limits): the one place it is asked.
#pragma once

#ifdef _WIN32
#define TARVELIN_WINDOWS 1
#endif

#ifdef __linux__
#define TARVELIN_LINUX 1
#endif
