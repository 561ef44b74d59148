// Where the program begins once its platform's start (StartPosix.cpp, StartWin32.cpp) has
// made it ready: the arguments in UTF-8, standard output taking bytes as they are.
#pragma once

int hostMain(int argc, char** argv);
